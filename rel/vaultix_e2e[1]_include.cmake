if(EXISTS "/work/wt-pool/rel/vaultix_e2e")
  if(NOT EXISTS "/work/wt-pool/rel/vaultix_e2e[1]_tests.cmake" OR
     NOT "/work/wt-pool/rel/vaultix_e2e[1]_tests.cmake" IS_NEWER_THAN "/work/wt-pool/rel/vaultix_e2e" OR
     NOT "/work/wt-pool/rel/vaultix_e2e[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/wt-pool/rel/vaultix_e2e]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/work/wt-pool/rel]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[ENVIRONMENT;WINEDEBUG=-all]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[vaultix_e2e_TESTS]==]
      CTEST_FILE [==[/work/wt-pool/rel/vaultix_e2e[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[120]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/wt-pool/rel/vaultix_e2e[1]_tests.cmake")
else()
  add_test(vaultix_e2e_NOT_BUILT vaultix_e2e_NOT_BUILT)
endif()
