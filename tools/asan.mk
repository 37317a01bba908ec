# Compiler flags for a build of brackmoor instrumented with AddressSanitizer
# and UndefinedBehaviorSanitizer: R_MAKEVARS_USER=tools/asan.mk R CMD INSTALL ...
# (make fuzz-asan). The package then runs only with the sanitizer runtimes
# preloaded into R (LD_PRELOAD), since R itself is not instrumented.
CXX17FLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
CXXFLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
LDFLAGS = -fsanitize=address,undefined
