# Empty compiler generated dependencies file for vaultix_core.
# This may be replaced when dependencies are built.
