library(testthat)
library(brackmoor)

test_check("brackmoor")
