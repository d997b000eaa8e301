/*
 * Vuzo firmware image. The board's monitor copies the image as it is to
 * 0x0c060000 and enters it at its first byte, main; nothing runs before main
 * and nothing is cleared. So the image ends with the frame buffer and the
 * zero-initialised data as real zero bytes (the Makefile gives .lcdbuffer and
 * .bss contents), and there is no constructor table to run.
 *
 * Order: code, constant data, initialised data, frame buffer, zero data.
 * The first media picture lies at 0x0c080000: the image must end below it.
 */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(main)

SECTIONS
{
    . = 0x0c060000;

    .text : {
        _code_start = .;
        /* main, optimised (.text.startup.main) or not (.text.main), comes first */
        KEEP(*(.text.startup.main))
        KEEP(*(.text.main))
        *(.text.startup .text.startup.*)
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        . = ALIGN(4);
    }

    .rodata : {
        _data_start = .;
        *(.rodata .rodata.*)
        . = ALIGN(4);
    }
    _code_end = _data_start;

    /* Must stay empty: static constructors and destructors would never run. */
    .init_array : {
        KEEP(*(.preinit_array*))
        KEEP(*(.init_array*))
        KEEP(*(.ctors*))
        KEEP(*(.fini_array*))
        KEEP(*(.dtors*))
    }
    ASSERT(SIZEOF(.init_array) == 0,
           "global constructors or destructors: nothing in the image would run them")

    .data : {
        *(.data .data.*)
        . = ALIGN(4);
    }

    /* The LCD controller takes address bits 27..22 once for the whole buffer. */
    .lcdbuffer : ALIGN(4) {
        _lcdbuffer_start = .;
        KEEP(*(.lcdbuffer))
        _lcdbuffer_end = .;
    }
    ASSERT(_lcdbuffer_end - _lcdbuffer_start == 38400, ".lcdbuffer must hold the 38400-byte frame buffer")
    ASSERT(((_lcdbuffer_start >> 22) & 0x3F) == (((_lcdbuffer_end - 1) >> 22) & 0x3F),
           "the frame buffer crosses a 4 MB bank")

    .bss : ALIGN(4) {
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
    }

    _data_end = .;
    _image_end = .;

    /* Sizes as absolute symbols; the frame buffer is not counted as data. */
    _code_size = _code_end - _code_start;
    _data_size = (_data_end - _data_start) - (_lcdbuffer_end - _lcdbuffer_start);
    _total_size = _code_size + _data_size;

    ASSERT(main == _code_start, "main must be the first byte of the image")
    ASSERT(_image_end <= 0x0c080000, "the image runs into the media at 0x0c080000")

    /* No unwinding (no exceptions) and nothing for a loader to read. */
    /DISCARD/ : {
        *(.ARM.exidx .ARM.exidx.* .gnu.linkonce.armexidx.*)
        *(.ARM.extab .ARM.extab.* .gnu.linkonce.armextab.*)
        *(.comment)
        *(.note .note.*)
    }
}
