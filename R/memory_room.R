# How much memory a computation may count on, so that one whose result
# cannot fit is refused before it starts rather than failing part-way with
# R's "cannot allocate" error.

# The bytes this process can still take: the memory the system reports
# available, or the room left under the process's address-space limit when
# that is smaller. Inf where the system reports neither (not Linux).
memory_room <- function() {
  room <- Inf
  meminfo <- tryCatch(readLines("/proc/meminfo", warn = FALSE), error = function(e) character())
  available <- grep("^MemAvailable:", meminfo, value = TRUE)
  if (length(available) == 1L) {
    room <- as.numeric(gsub("[^0-9]", "", available)) * 1024
  }
  limits <- tryCatch(readLines("/proc/self/limits", warn = FALSE), error = function(e) character())
  address <- grep("^Max address space", limits, value = TRUE)
  if (length(address) == 1L) {
    soft <- strsplit(trimws(sub("^Max address space", "", address)), "[[:space:]]+")[[1L]][1L]
    cap <- suppressWarnings(as.numeric(soft))
    used <- process_virtual_bytes()
    if (!is.na(cap) && !is.na(used)) room <- min(room, max(0, cap - used))
  }
  if (is.na(room)) Inf else room
}

# The address space this process holds now, in bytes (NA when unknown).
process_virtual_bytes <- function() {
  status <- tryCatch(readLines("/proc/self/status", warn = FALSE), error = function(e) character())
  line <- grep("^VmSize:", status, value = TRUE)
  if (length(line) != 1L) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}

# Stops when `bytes` (what the computation `what` will hold) exceed the
# memory it can count on; `advice` says what to change.
check_memory_room <- function(what, bytes, advice) {
  room <- memory_room()
  if (bytes > room) {
    stop_bad_argument(sprintf("%s(): this needs about %s of memory, more than the %s free; %s",
                              what, format_bytes(bytes), format_bytes(room), advice))
  }
  invisible(bytes)
}

format_bytes <- function(x) {
  units <- c("bytes", "kB", "MB", "GB", "TB")
  k <- max(0, min(length(units) - 1, floor(log(max(x, 1), 1000))))
  sprintf("%s %s", format(signif(x / 1000^k, 3)), units[k + 1])
}

# The bytes uncertainty() holds for n samples whatever the tree: the samples
# (a double each), the chunks they are made in before they are joined, and
# the row indices of the chunks.
uncertainty_bytes <- function(n) 24 * as.double(n)

# The bytes uncertainty(sequences = TRUE) holds for n samples over `paths`
# event-tree paths: each path's value per sample, in the chunks and once
# joined, and the sums per sequence (at most one sequence per path).
sequence_uncertainty_bytes <- function(n, paths) 24 * as.double(n) * max(paths, 1)
