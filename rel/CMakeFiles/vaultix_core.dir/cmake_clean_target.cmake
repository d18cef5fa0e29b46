file(REMOVE_RECURSE
  "libvaultix_core.a"
)
