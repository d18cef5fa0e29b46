file(REMOVE_RECURSE
  "CMakeFiles/vaultix.dir/app/main.cpp.o"
  "CMakeFiles/vaultix.dir/app/main.cpp.o.d"
  "vaultix"
  "vaultix.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vaultix.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
