# CMake generated Testfile for 
# Source directory: /work/wt-pool
# Build directory: /work/wt-pool/rel
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt-pool/rel/vaultix_tests[1]_include.cmake")
include("/work/wt-pool/rel/vaultix_e2e[1]_include.cmake")
add_test([=[platform_times_in_berlin]=] "/work/wt-pool/rel/vaultix_tests" "--gtest_filter=Platform.SetFileTimes*:Platform.LocalBreakdown")
set_tests_properties([=[platform_times_in_berlin]=] PROPERTIES  ENVIRONMENT "TZ=Europe/Berlin;WINEDEBUG=-all" _BACKTRACE_TRIPLES "/work/wt-pool/CMakeLists.txt;87;add_test;/work/wt-pool/CMakeLists.txt;0;")
