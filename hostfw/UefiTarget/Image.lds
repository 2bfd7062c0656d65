/*
 * Layout of a UEFI image of the target build: one position-independent
 * ELF image at 0 whose sections become the PE/COFF sections (objcopy to
 * pei-aarch64-little). The .reloc section holds one empty block so that the
 * loader relocates nothing and does not refuse the image as fixed; the
 * image applies its own relative relocations (.rela) at entry.
 */
OUTPUT_FORMAT("elf64-littleaarch64")
ENTRY(_ModuleEntryPoint)
SECTIONS {
  . = 0;
  ImageBase = .;
  . = 0x1000;
  .text : { *(.text .text.*) *(.rodata .rodata.*) }
  . = ALIGN(0x1000);
  .data : {
    *(.data .data.*) *(.got .got.*) *(.bss .bss.*) *(COMMON) *(.dynbss)
    . = ALIGN(16);
  }
  . = ALIGN(0x1000);
  .dynamic : { *(.dynamic) }
  .rela : { *(.rela.dyn) *(.rela.*) }
  . = ALIGN(0x1000);
  .reloc : { LONG(0) LONG(12) SHORT(0) SHORT(0) }
  . = ALIGN(0x1000);
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .hash : { *(.hash) *(.gnu.hash) }
  /DISCARD/ : { *(.note.*) *(.comment) *(.eh_frame*) *(.interp) }
}
