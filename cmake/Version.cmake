# The program's identity, taken from the project version: written into app/version.h (for the
# version note in the program file and for the tests) and into the AppStream metadata.
set(KORVALO_PRODUCT_NAME "Korvalo")
# The product version names a release by its major number, a dot, then minor and patch digits:
# 0.5.0 is "0.50".
set(KORVALO_PRODUCT_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}")
# The notice line, as the About dialog shows it. Plain ASCII: it also goes into an assembler
# string.
set(KORVALO_NOTICE "(C) Korvalo developers")
# The desktop's name for the program: the desktop entry is named by it, and the AppStream file by
# the same name in lower case.
set(KORVALO_APP_ID "org.korvalo.Korvalo")

configure_file(${PROJECT_SOURCE_DIR}/app/version.h.in
               ${PROJECT_BINARY_DIR}/generated/app/version.h @ONLY)
add_library(korvalo_version INTERFACE)
target_include_directories(korvalo_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
