
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-pool/app/options.cpp" "CMakeFiles/vaultix_core.dir/app/options.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/app/options.cpp.o.d"
  "/work/wt-pool/app/run.cpp" "CMakeFiles/vaultix_core.dir/app/run.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/app/run.cpp.o.d"
  "/work/wt-pool/app/usage.cpp" "CMakeFiles/vaultix_core.dir/app/usage.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/app/usage.cpp.o.d"
  "/work/wt-pool/archive/classic.cpp" "CMakeFiles/vaultix_core.dir/archive/classic.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/archive/classic.cpp.o.d"
  "/work/wt-pool/archive/foldertable.cpp" "CMakeFiles/vaultix_core.dir/archive/foldertable.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/archive/foldertable.cpp.o.d"
  "/work/wt-pool/archive/previous.cpp" "CMakeFiles/vaultix_core.dir/archive/previous.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/archive/previous.cpp.o.d"
  "/work/wt-pool/archive/rotation.cpp" "CMakeFiles/vaultix_core.dir/archive/rotation.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/archive/rotation.cpp.o.d"
  "/work/wt-pool/copy/filecopy.cpp" "CMakeFiles/vaultix_core.dir/copy/filecopy.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/copy/filecopy.cpp.o.d"
  "/work/wt-pool/copy/treecopy.cpp" "CMakeFiles/vaultix_core.dir/copy/treecopy.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/copy/treecopy.cpp.o.d"
  "/work/wt-pool/fs/dirwalker.cpp" "CMakeFiles/vaultix_core.dir/fs/dirwalker.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/fs/dirwalker.cpp.o.d"
  "/work/wt-pool/fs/fileops.cpp" "CMakeFiles/vaultix_core.dir/fs/fileops.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/fs/fileops.cpp.o.d"
  "/work/wt-pool/fs/paths.cpp" "CMakeFiles/vaultix_core.dir/fs/paths.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/fs/paths.cpp.o.d"
  "/work/wt-pool/fs/report.cpp" "CMakeFiles/vaultix_core.dir/fs/report.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/fs/report.cpp.o.d"
  "/work/wt-pool/fs/treeremove.cpp" "CMakeFiles/vaultix_core.dir/fs/treeremove.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/fs/treeremove.cpp.o.d"
  "/work/wt-pool/platform/posix_file.cpp" "CMakeFiles/vaultix_core.dir/platform/posix_file.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/platform/posix_file.cpp.o.d"
  "/work/wt-pool/platform/posix_find.cpp" "CMakeFiles/vaultix_core.dir/platform/posix_find.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/platform/posix_find.cpp.o.d"
  "/work/wt-pool/platform/posix_safety.cpp" "CMakeFiles/vaultix_core.dir/platform/posix_safety.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/platform/posix_safety.cpp.o.d"
  "/work/wt-pool/platform/posix_system.cpp" "CMakeFiles/vaultix_core.dir/platform/posix_system.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/platform/posix_system.cpp.o.d"
  "/work/wt-pool/time/calendar.cpp" "CMakeFiles/vaultix_core.dir/time/calendar.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/time/calendar.cpp.o.d"
  "/work/wt-pool/time/timestamp.cpp" "CMakeFiles/vaultix_core.dir/time/timestamp.cpp.o" "gcc" "CMakeFiles/vaultix_core.dir/time/timestamp.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
