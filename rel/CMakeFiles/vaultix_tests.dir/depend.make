# Empty dependencies file for vaultix_tests.
# This may be replaced when dependencies are built.
