file(REMOVE_RECURSE
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/classic_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/classic_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/faults_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/faults_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/hardlink_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/hardlink_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/hostile_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/hostile_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/names_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/names_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/posixkeep_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/posixkeep_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/rotation_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/rotation_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/run_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/run_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/runner.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/runner.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/safety_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/safety_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/start_test.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/e2e/start_test.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/support/tempdir.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/support/tempdir.cpp.o.d"
  "CMakeFiles/vaultix_e2e.dir/tests/support/verify.cpp.o"
  "CMakeFiles/vaultix_e2e.dir/tests/support/verify.cpp.o.d"
  "vaultix_e2e"
  "vaultix_e2e.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vaultix_e2e.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
