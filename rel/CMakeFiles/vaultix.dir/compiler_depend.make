# Empty compiler generated dependencies file for vaultix.
# This may be replaced when dependencies are built.
