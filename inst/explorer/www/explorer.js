// The fault tree of brackmoor's explorer: a collapsible outline of gates and
// events, built lazily (a gate's inputs are made when it is first opened, so
// a gate shared by many parents costs nothing until it is looked at), with a
// search that opens the path from the top down to the node it finds.
(function () {
  "use strict";
  var model = null;        // {top, gates: {name: {kind, k, inputs, label}}, events: {...}, house: {...}}
  var values = {p: {}, importance: {}, gates: {}};
  var asked = {};          // gates whose probability the server was asked for
  var pending = [];
  var parents = {};

  function kindOf(name) {
    if (model.gates[name]) return "gate";
    if (model.house[name] !== undefined) return "house";
    if (model.events[name]) return "event";
    return "other";
  }

  function formatP(x) {
    if (x === undefined || x === null) return "";
    return Number(x).toPrecision(4).replace(/\.?0+e/, "e").replace(/(\.\d*?)0+$/, "$1").replace(/\.$/, "");
  }

  function badge(name) {
    var kind = kindOf(name), text;
    if (kind === "gate") {
      var g = model.gates[name];
      text = g.kind === "atleast" ? g.k + "/" + g.inputs.length :
             g.kind === "cardinality" ? g.k + ".." + g.max : g.kind.toUpperCase();
    } else {
      text = kind === "house" ? "HOUSE" : kind === "event" ? "EVENT" : "?";
    }
    var span = document.createElement("span");
    span.className = "bm-badge bm-" + kind + (kind === "gate" ? " bm-" + model.gates[name].kind : "");
    span.textContent = text;
    return span;
  }

  function makeItem(name) {
    var li = document.createElement("li");
    li.className = "bm-node";
    li.setAttribute("data-name", name);
    var row = document.createElement("div");
    row.className = "bm-row";
    var toggle = document.createElement("span");
    toggle.className = "bm-toggle";
    var isGate = kindOf(name) === "gate";
    toggle.textContent = isGate ? "\u25B8" : "\u00B7";
    if (isGate) toggle.addEventListener("click", function (e) { e.stopPropagation(); toggleItem(li); });
    row.appendChild(toggle);
    row.appendChild(badge(name));
    var label = document.createElement("span");
    label.className = "bm-name";
    label.textContent = name;
    var info = (model.gates[name] || model.events[name] || {}).label;
    if (info) label.title = info;
    row.appendChild(label);
    var p = document.createElement("span");
    p.className = "bm-p";
    row.appendChild(p);
    var imp = document.createElement("span");
    imp.className = "bm-imp";
    row.appendChild(imp);
    row.addEventListener("click", function () { select(name, li); });
    row.addEventListener("dblclick", function () { if (isGate) toggleItem(li); });
    li.appendChild(row);
    fillValues(li);
    return li;
  }

  function fillValues(li) {
    var name = li.getAttribute("data-name");
    var row = li.firstChild;
    var p = row.querySelector(".bm-p"), imp = row.querySelector(".bm-imp");
    if (model.house[name] !== undefined) {
      var on = values.house && values.house[name] !== undefined ? values.house[name] : model.house[name];
      p.textContent = on ? "true" : "false";
    } else if (model.gates[name]) {
      p.textContent = values.gates[name] !== undefined ? "p " + formatP(values.gates[name]) : "";
      if (!asked[name]) askGate(name);
    } else {
      p.textContent = values.p[name] !== undefined ? "p " + formatP(values.p[name]) : "";
    }
    p.classList.toggle("bm-overridden", !!(values.overridden && values.overridden.indexOf(name) >= 0));
    imp.textContent = values.importance[name] !== undefined ? "FV " + formatP(values.importance[name]) : "";
  }

  // Gate probabilities come from the server, asked for in batches as gates
  // are shown.
  function askGate(name) {
    asked[name] = true;
    pending.push(name);
    if (pending.length === 1) setTimeout(function () {
      if (window.Shiny && Shiny.setInputValue) {
        Shiny.setInputValue("gates_shown", pending.slice(), {priority: "event"});
        pending = [];
      } else {
        pending.forEach(function (n) { asked[n] = false; });
        pending = [];
      }
    }, 50);
  }

  function openItem(li) {
    var name = li.getAttribute("data-name");
    if (!model.gates[name]) return;
    if (!li.querySelector(":scope > ul")) {
      var ul = document.createElement("ul");
      model.gates[name].inputs.forEach(function (child) { ul.appendChild(makeItem(child)); });
      li.appendChild(ul);
    }
    li.classList.add("bm-open");
    li.firstChild.querySelector(".bm-toggle").textContent = "\u25BE";
  }

  function closeItem(li) {
    li.classList.remove("bm-open");
    li.firstChild.querySelector(".bm-toggle").textContent = "\u25B8";
  }

  function toggleItem(li) {
    if (li.classList.contains("bm-open")) closeItem(li); else openItem(li);
  }

  function select(name, li) {
    document.querySelectorAll("#bm-tree .bm-selected").forEach(function (x) { x.classList.remove("bm-selected"); });
    if (li) li.firstChild.classList.add("bm-selected");
    if (window.Shiny && Shiny.setInputValue) Shiny.setInputValue("tree_selected", name, {priority: "event"});
  }

  // The shortest path of names from the top down to `target`.
  function pathTo(target) {
    var previous = {}, queue = [model.top], seen = {};
    seen[model.top] = true;
    while (queue.length) {
      var name = queue.shift();
      if (name === target) break;
      var g = model.gates[name];
      if (!g) continue;
      g.inputs.forEach(function (child) {
        if (!seen[child]) { seen[child] = true; previous[child] = name; queue.push(child); }
      });
    }
    if (!seen[target]) return null;
    var path = [target];
    while (path[0] !== model.top) path.unshift(previous[path[0]]);
    return path;
  }

  function childItem(li, name) {
    var ul = li.querySelector(":scope > ul");
    if (!ul) return null;
    for (var i = 0; i < ul.children.length; i++) {
      if (ul.children[i].getAttribute("data-name") === name) return ul.children[i];
    }
    return null;
  }

  // Opens the path to `name`, selects it and shows it.
  function reveal(name) {
    var path = pathTo(name);
    if (!path) return false;
    var li = document.querySelector("#bm-tree > ul > li");
    for (var i = 1; i < path.length; i++) {
      openItem(li);
      li = childItem(li, path[i]);
    }
    select(name, li);
    li.firstChild.classList.add("bm-found");
    setTimeout(function () { li.firstChild.classList.remove("bm-found"); }, 2500);
    li.scrollIntoView({block: "center"});
    return true;
  }

  function allNames() {
    return Object.keys(model.gates).concat(Object.keys(model.events), Object.keys(model.house));
  }

  function search() {
    var query = document.getElementById("bm-search").value.trim();
    var out = document.getElementById("bm-matches");
    out.innerHTML = "";
    if (!query) return;
    var q = query.toLowerCase();
    var names = allNames();
    var exact = names.filter(function (n) { return n.toLowerCase() === q; });
    var partial = names.filter(function (n) { return n.toLowerCase().indexOf(q) >= 0 && n.toLowerCase() !== q; });
    var matches = exact.concat(partial.sort());
    var info = document.createElement("div");
    info.className = "bm-match-count";
    info.textContent = matches.length === 0 ? "no gate or event matches \u201C" + query + "\u201D" :
      matches.length + (matches.length === 1 ? " match" : " matches");
    out.appendChild(info);
    matches.slice(0, 30).forEach(function (n) {
      var a = document.createElement("a");
      a.href = "#";
      a.className = "bm-match";
      a.textContent = n;
      a.addEventListener("click", function (e) { e.preventDefault(); reveal(n); });
      out.appendChild(a);
    });
    if (matches.length > 0) reveal(matches[0]);
  }

  function render() {
    var root = document.getElementById("bm-tree");
    if (!root || !model) return;
    root.innerHTML = "";
    var ul = document.createElement("ul");
    var top = makeItem(model.top);
    ul.appendChild(top);
    root.appendChild(ul);
    openItem(top);
  }

  // Opens every gate, level by level from the top, until the outline would
  // pass maxRows rows (a gate shared by many parents is a row under each);
  // says which depth it reached.
  var maxRows = 2000;
  function openAll() {
    var level = [document.querySelector("#bm-tree > ul > li")], depth = 0, deepest = 0;
    var rows = document.querySelectorAll("#bm-tree li.bm-node").length;
    while (level.length) {
      var gates = level.filter(function (li) { return !!model.gates[li.getAttribute("data-name")]; });
      if (!gates.length) break;
      var added = gates.reduce(function (n, li) {
        return n + (li.querySelector(":scope > ul") ? 0 : model.gates[li.getAttribute("data-name")].inputs.length);
      }, 0);
      if (rows + added > maxRows) break;
      var next = [];
      gates.forEach(function (li) {
        openItem(li);
        Array.prototype.forEach.call(li.querySelector(":scope > ul").children, function (c) { next.push(c); });
      });
      rows += added;
      depth += 1;
      level = next;
    }
    var note = document.getElementById("bm-open-note");
    var whole = !level.some(function (li) { return !!model.gates[li.getAttribute("data-name")]; });
    if (note) note.textContent = whole ? "Every gate is open (" + rows + " rows)." :
      "Opened " + depth + " levels below the top (" + rows + " rows); the next level would pass " +
      maxRows + " rows: open a gate to go deeper.";
  }

  function refreshValues() {
    document.querySelectorAll("#bm-tree li.bm-node").forEach(fillValues);
  }

  function start() {
    var data = document.getElementById("bm-tree-data");
    if (!data) return;
    model = JSON.parse(data.textContent);
    render();
    var box = document.getElementById("bm-search");
    box.addEventListener("keydown", function (e) { if (e.key === "Enter") search(); });
    document.getElementById("bm-search-go").addEventListener("click", search);
    document.getElementById("bm-expand").addEventListener("click", openAll);
    document.getElementById("bm-collapse").addEventListener("click", function () {
      var note = document.getElementById("bm-open-note");
      if (note) note.textContent = "";
      render();
    });
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start); else start();

  $(document).on("shiny:connected", function () {
    Shiny.addCustomMessageHandler("bm-values", function (message) {
      values.p = message.p || {};
      values.house = message.house || {};
      values.overridden = message.overridden || [];
      refreshValues();
    });
    Shiny.addCustomMessageHandler("bm-importance", function (message) {
      values.importance = message || {};
      refreshValues();
    });
    // Another fault tree chosen: its outline replaces this one.
    Shiny.addCustomMessageHandler("bm-model", function (message) {
      model = JSON.parse(message.json);
      values.gates = {};
      values.importance = {};
      asked = {};
      var note = document.getElementById("bm-open-note");
      if (note) note.textContent = "";
      render();
    });
    Shiny.addCustomMessageHandler("bm-reveal", function (name) { reveal(name); });
    Shiny.addCustomMessageHandler("bm-gates", function (message) {
      for (var name in message) values.gates[name] = message[name];
      refreshValues();
    });
    // Gates drawn before the connection ask again.
    refreshValues();
  });

  window.brackmoorExplorer = {reveal: reveal, search: search, pathTo: pathTo, openAll: openAll};
})();
