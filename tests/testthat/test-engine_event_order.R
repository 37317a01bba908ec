# The diagram engine's numbering of a gate table, made in R: checked against
# the same walk over the node table, which numbers the events of a tree of
# AND and OR gates alike.

test_that("the engine's event order of a gate table is that of the tree's nodes", {
  set.seed(21)
  for (i in 1:60) {
    gates <- random_gates(sample(3:14, 1), sample(2:9, 1), c("and", "or"))
    tree <- brackmoor:::analysis_tree(gates_tree(gates))
    expected <- brackmoor:::diagram_event_order(tree$nodes, length(tree$events))
    order <- brackmoor:::table_event_order(brackmoor:::as_gate_table(tree))
    expect_identical(order, expected[seq_along(order)],
                     info = paste(vapply(gates, gate_text, ""), collapse = " | "))
  }
})

test_that("the aralia trees of and and or gates: the same order both ways", {
  files <- aralia_trees()
  for (name in c("chinese", "isp9602", "edfpa14b", "jbd9601")) {
    tree <- brackmoor:::analysis_tree(read_mef(files[[name]], undefined = "basic-event"))
    g <- brackmoor:::as_gate_table(tree)
    expect_identical(length(g$type), length(tree$nodes$op), info = name)
    order <- brackmoor:::table_event_order(g)
    expect_identical(order, brackmoor:::diagram_event_order(tree$nodes, length(tree$events)),
                     info = name)
  }
})
