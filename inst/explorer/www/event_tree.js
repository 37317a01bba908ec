// The event-tree diagram of brackmoor's explorer, drawn as SVG from the
// geometry the server sends (inches, as plot_event_tree() lays it out):
// column lines, branches, headers, the sequence, end-state and frequency
// columns. Every string is set as text. A sequence (its row) is clickable
// and tells the server which one; so is each branch of a fork.
(function () {
  "use strict";
  var NS = "http://www.w3.org/2000/svg";
  var PX = 96;              // pixels per inch
  var FONT = 11;            // px, about the 8 pt of the PNG

  function el(name, attrs, text) {
    var x = document.createElementNS(NS, name);
    for (var k in attrs) x.setAttribute(k, attrs[k]);
    if (text !== undefined) x.textContent = text;
    return x;
  }

  // The data frames of the message: columns of equal length, as rows.
  function rows(frame) {
    if (!frame) return [];
    if (Array.isArray(frame)) return frame;
    var keys = Object.keys(frame), n = keys.length ? [].concat(frame[keys[0]]).length : 0, out = [];
    for (var i = 0; i < n; i++) {
      var r = {};
      keys.forEach(function (k) { r[k] = [].concat(frame[k])[i]; });
      out.push(r);
    }
    return out;
  }

  function draw(d) {
    var box = document.getElementById("bm-et");
    if (!box) return;
    box.innerHTML = "";
    if (d.error) {
      var p = document.createElement("p");
      p.className = "bm-note";
      p.textContent = d.error;
      box.appendChild(p);
      return;
    }
    var width = d.width * PX, height = d.panel_height * PX + 10;
    var svg = el("svg", {width: width, height: height, viewBox: "0 0 " + width + " " + height,
                         "class": "bm-et-svg", "font-size": FONT});
    var X = function (x) { return x * PX; }, Y = function (y) { return -y * PX; };
    [].concat(d.columns).forEach(function (x) {
      svg.appendChild(el("line", {x1: X(x), y1: 0, x2: X(x), y2: height, "class": "bm-et-column"}));
    });
    rows(d.segments).forEach(function (s) {
      svg.appendChild(el("line", {x1: X(s.x), y1: Y(s.y), x2: X(s.xend), y2: Y(s.yend), "class": "bm-et-line"}));
    });
    rows(d.headers).forEach(function (h) {
      var t = el("text", {x: X(h.x), y: 4, "class": "bm-et-header",
                          "text-anchor": h.align === "centre" ? "middle" : "start"});
      String(h.text).split("\n").forEach(function (line, i) {
        t.appendChild(el("tspan", {x: X(h.x), dy: i === 0 ? FONT : FONT * 1.15}, line));
      });
      svg.appendChild(t);
    });
    rows(d.branches).forEach(function (b) {
      svg.appendChild(el("text", {x: X(b.x), y: Y(b.y) - 4, "class": "bm-et-branch-label"}, b.text));
    });
    // A branch is clicked on a band over its line in its column.
    var step = [].concat(d.columns).length > 1 ? X(d.columns[1] - d.columns[0]) : 80;
    rows(d.forks).forEach(function (f) {
      var hit = el("rect", {x: X(f.x), y: Y(f.y) - 6, width: step, height: 12, "class": "bm-et-fork"});
      hit.appendChild(el("title", {}, f.fe + " = " + f.state + (f.collects ? ": " + f.collects : "")));
      hit.addEventListener("click", function () {
        if (window.Shiny && Shiny.setInputValue) {
          Shiny.setInputValue("et_branch", {fe: f.fe, state: f.state, collects: f.collects,
                                            gates: f.gates ? f.gates.split("\u001f") : []},
                              {priority: "event"});
        }
      });
      svg.appendChild(hit);
    });
    var right = [].concat(d.right);
    rows(d.leaves).forEach(function (leaf) {
      var g = el("g", {"class": "bm-et-sequence", "data-sequence": leaf.sequence});
      g.appendChild(el("rect", {x: X(right[0]) - 4, y: Y(leaf.y) - FONT * 0.8, height: FONT * 1.5,
                                width: width - X(right[0]) + 2, "class": "bm-et-row"}));
      g.appendChild(el("text", {x: X(right[0]), y: Y(leaf.y) + FONT * 0.35}, leaf.sequence));
      g.appendChild(el("text", {x: X(right[1]), y: Y(leaf.y) + FONT * 0.35}, leaf.end_state));
      g.appendChild(el("text", {x: X(right[2]), y: Y(leaf.y) + FONT * 0.35, "class": "bm-et-frequency"},
                       leaf.frequency));
      g.addEventListener("click", function () {
        svg.querySelectorAll(".bm-et-chosen").forEach(function (x) { x.classList.remove("bm-et-chosen"); });
        g.classList.add("bm-et-chosen");
        if (window.Shiny && Shiny.setInputValue) {
          Shiny.setInputValue("et_sequence", leaf.sequence, {priority: "event"});
        }
      });
      svg.appendChild(g);
    });
    var title = document.createElement("h4");
    title.textContent = "Event tree " + d.event_tree;
    var caption = document.createElement("p");
    caption.className = "bm-note";
    caption.textContent = d.caption;
    box.appendChild(title);
    var scroll = document.createElement("div");
    scroll.className = "bm-et-scroll";
    scroll.appendChild(svg);
    box.appendChild(scroll);
    box.appendChild(caption);
  }

  $(document).on("shiny:connected", function () {
    Shiny.addCustomMessageHandler("bm-event-tree", draw);
  });
})();
