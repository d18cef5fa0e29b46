
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-pool/tests/e2e/classic_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/classic_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/classic_test.cpp.o.d"
  "/work/wt-pool/tests/e2e/faults_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/faults_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/faults_test.cpp.o.d"
  "/work/wt-pool/tests/e2e/hardlink_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/hardlink_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/hardlink_test.cpp.o.d"
  "/work/wt-pool/tests/e2e/hostile_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/hostile_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/hostile_test.cpp.o.d"
  "/work/wt-pool/tests/e2e/names_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/names_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/names_test.cpp.o.d"
  "/work/wt-pool/tests/e2e/posixkeep_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/posixkeep_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/posixkeep_test.cpp.o.d"
  "/work/wt-pool/tests/e2e/rotation_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/rotation_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/rotation_test.cpp.o.d"
  "/work/wt-pool/tests/e2e/run_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/run_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/run_test.cpp.o.d"
  "/work/wt-pool/tests/e2e/runner.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/runner.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/runner.cpp.o.d"
  "/work/wt-pool/tests/e2e/safety_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/safety_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/safety_test.cpp.o.d"
  "/work/wt-pool/tests/e2e/start_test.cpp" "CMakeFiles/vaultix_e2e.dir/tests/e2e/start_test.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/e2e/start_test.cpp.o.d"
  "/work/wt-pool/tests/support/tempdir.cpp" "CMakeFiles/vaultix_e2e.dir/tests/support/tempdir.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/support/tempdir.cpp.o.d"
  "/work/wt-pool/tests/support/verify.cpp" "CMakeFiles/vaultix_e2e.dir/tests/support/verify.cpp.o" "gcc" "CMakeFiles/vaultix_e2e.dir/tests/support/verify.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
