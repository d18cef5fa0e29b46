# Empty compiler generated dependencies file for vaultix_e2e.
# This may be replaced when dependencies are built.
