# Debian's hardening flags, for every program built here (the package's lintian checks look for
# them): buffer and stack checks at compile time, and a read-only relocation table bound at start
# (RELRO, BIND_NOW). Off in sanitizer builds, which do their own checking; _FORTIFY_SOURCE wants
# an optimised build. -DKORVALO_HARDENING=OFF builds without them, to measure what they cost.
option(KORVALO_HARDENING "Build with Debian's hardening flags" ON)
if(KORVALO_HARDENING AND KORVALO_SANITIZER STREQUAL "")
  add_compile_options(-fstack-protector-strong
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
