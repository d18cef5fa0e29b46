
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-pool/tests/calendar_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/calendar_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/calendar_test.cpp.o.d"
  "/work/wt-pool/tests/classic_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/classic_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/classic_test.cpp.o.d"
  "/work/wt-pool/tests/contentcopy_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/contentcopy_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/contentcopy_test.cpp.o.d"
  "/work/wt-pool/tests/dirwalker_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/dirwalker_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/dirwalker_test.cpp.o.d"
  "/work/wt-pool/tests/filecopy_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/filecopy_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/filecopy_test.cpp.o.d"
  "/work/wt-pool/tests/fileops_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/fileops_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/fileops_test.cpp.o.d"
  "/work/wt-pool/tests/foldertable_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/foldertable_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/foldertable_test.cpp.o.d"
  "/work/wt-pool/tests/options_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/options_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/options_test.cpp.o.d"
  "/work/wt-pool/tests/paths_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/paths_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/paths_test.cpp.o.d"
  "/work/wt-pool/tests/platform_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/platform_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/platform_test.cpp.o.d"
  "/work/wt-pool/tests/support/tempdir.cpp" "CMakeFiles/vaultix_tests.dir/tests/support/tempdir.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/support/tempdir.cpp.o.d"
  "/work/wt-pool/tests/timestamp_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/timestamp_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/timestamp_test.cpp.o.d"
  "/work/wt-pool/tests/treecopy_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/treecopy_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/treecopy_test.cpp.o.d"
  "/work/wt-pool/tests/treeremove_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/treeremove_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/treeremove_test.cpp.o.d"
  "/work/wt-pool/tests/win32_text_test.cpp" "CMakeFiles/vaultix_tests.dir/tests/win32_text_test.cpp.o" "gcc" "CMakeFiles/vaultix_tests.dir/tests/win32_text_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt-pool/rel/CMakeFiles/vaultix_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
