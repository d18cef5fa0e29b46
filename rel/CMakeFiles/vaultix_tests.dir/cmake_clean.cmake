file(REMOVE_RECURSE
  "CMakeFiles/vaultix_tests.dir/tests/calendar_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/calendar_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/classic_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/classic_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/contentcopy_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/contentcopy_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/dirwalker_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/dirwalker_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/filecopy_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/filecopy_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/fileops_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/fileops_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/foldertable_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/foldertable_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/options_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/options_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/paths_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/paths_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/platform_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/platform_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/support/tempdir.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/support/tempdir.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/timestamp_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/timestamp_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/treecopy_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/treecopy_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/treeremove_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/treeremove_test.cpp.o.d"
  "CMakeFiles/vaultix_tests.dir/tests/win32_text_test.cpp.o"
  "CMakeFiles/vaultix_tests.dir/tests/win32_text_test.cpp.o.d"
  "vaultix_tests"
  "vaultix_tests.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vaultix_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
