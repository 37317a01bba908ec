# Many-row work split into chunks and evaluated through the future framework:
# sequentially unless the user set another plan (multisession, cluster,
# future.batchtools, ...). Random work is cut into chunks of a size fixed by
# the work alone, never by the number of workers, each with its own
# parallel-safe stream, so a seed gives the same rows whatever the plan. Progress is reported
# through progressr, one step per chunk; it stays silent unless the user
# enabled handlers.

# Rows per chunk for rows of `n_columns` doubles: at most 5,000 rows and about
# 80 MB of probabilities per chunk.
chunk_rows <- function(n_columns) {
  as.integer(max(1, min(5000, floor(1e7 / max(1, n_columns)))))
}

# The rows 1..n cut into consecutive index vectors of `size` rows (the last
# may be shorter).
row_chunks <- function(n, size) {
  if (n == 0) return(list())
  starts <- seq(1L, n, by = size)
  # In doubles: the last chunk's end may pass the largest integer.
  lapply(starts, function(s) seq.int(s, min(n, s + (size - 1))))
}

# fun(rows) for each chunk of the rows 1..n; returns the results in chunk
# order, as a list. `seed` is FALSE for work that draws no random numbers
# (one chunk is then run directly, without the framework's overhead), TRUE to
# derive the chunks' streams from the caller's random state, or an integer
# seed. Extra arguments are passed to `fun`.
map_row_chunks <- function(n, fun, ..., size = 5000L, seed = FALSE) {
  if (isFALSE(seed)) size <- balanced_size(n, size)
  run_chunks(row_chunks(n, size), fun, ..., seed = seed)
}

# fun(piece) for each block of `size` rows of the matrix `x`, the results
# bound back into one vector in row order. Each worker receives only its
# blocks.
map_matrix_chunks <- function(x, fun, ..., size = chunk_rows(ncol(x))) {
  size <- balanced_size(nrow(x), size)
  pieces <- lapply(row_chunks(nrow(x), size), function(rows) x[rows, , drop = FALSE])
  if (length(pieces) == 0) return(fun(x, ...))
  unlist(run_chunks(pieces, fun, ..., seed = FALSE), use.names = FALSE)
}

# Work without randomness gives the same result however it is cut, so it is
# also cut to keep every worker busy, in chunks of at least 64 rows (below
# that a chunk's fixed costs outweigh its rows).
balanced_size <- function(n, size) {
  workers <- future::nbrOfWorkers()
  if (!is.finite(workers) || workers <= 1) return(size)
  as.integer(min(size, max(64, ceiling(n / workers))))
}

# The chunk functions are package functions and the data go as arguments:
# a closure made here would carry this frame, with every piece, to each
# worker.
run_chunks <- function(pieces, fun, ..., seed = FALSE) {
  if (isFALSE(seed) && length(pieces) == 1L) return(list(fun(pieces[[1L]], ...)))
  step <- progressr::progressor(steps = length(pieces))
  future.apply::future_lapply(pieces, run_one_chunk, fun = fun, step = step, ...,
                              future.seed = seed, future.chunk.size = NULL)
}

run_one_chunk <- function(piece, fun, step, ...) {
  value <- fun(piece, ...)
  step()
  value
}
