// The version record, kept in the program file as an ELF note so that it can be read without
// running the program: `readelf -n korvalo` lists it, `readelf -p .note.korvalo korvalo` prints
// its strings.
//
// One note, owner "Korvalo", type 1; its descriptor is a run of NUL-terminated "key=value"
// strings. Name and descriptor are each padded to 4 bytes, the sizes count the bytes before the
// padding, as every ELF note does.

#include "app/version.h"

// clang-format off
asm(
    ".pushsection .note.korvalo,\"a\",@note\n"
    ".balign 4\n"
    ".long 2f - 1f\n"  // namesz, the terminating NUL included
    ".long 4f - 3f\n"  // descsz
    ".long 1\n"        // type: the version record
    "1: .asciz \"Korvalo\"\n"
    "2: .balign 4\n"
    "3: .asciz \"FileVersion=" KORVALO_FILE_VERSION "\"\n"
    "   .asciz \"ProductVersion=" KORVALO_PRODUCT_VERSION "\"\n"
    "   .asciz \"ProductName=" KORVALO_PRODUCT_NAME "\"\n"
    "   .asciz \"Notice=" KORVALO_NOTICE "\"\n"
    "4: .balign 4\n"
    ".popsection\n");
// clang-format on
