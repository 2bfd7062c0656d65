#!/usr/bin/env python3
"""Builds modules of the host firmware package as AArch64 UEFI images
(PE/COFF) with the cross compiler, the way the package's build description
says: each module's .inf gives its sources, its library classes and entry
point; the package .dsc maps the library classes to instances (whose .inf
give their sources and constructors). The classes the package does not
implement itself (base, print, memory, boot services, ...) come from the
target layer of this folder and the host layer's freestanding libraries.

  build.py --out DIR [--define NAME=VALUE ...] MODULE.inf ...

Each module becomes DIR/<BASE_NAME>.efi.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTFW = os.path.dirname(HERE)
WORKSPACE = os.path.join(HOSTFW, "QzkpPkg", "..")
PKG = os.path.join(HOSTFW, "QzkpPkg", "QzkpQuorvaPkg")
DSC = os.path.join(PKG, "QzkpQuorvaPkg.dsc")
CROSS = os.environ.get("CROSS_COMPILE", "aarch64-linux-gnu-")
JOBS = max(1, int(os.environ.get("JOBS", "3")))

# The library classes the target layer provides, and its sources.
TARGET_SOURCES = [
    os.path.join(HERE, "AArch64", "ModuleEntry.S"),
    os.path.join(HERE, "UefiTarget.c"),
    os.path.join(HOSTFW, "HostEmu", "Library", "BaseLib.c"),
    os.path.join(HOSTFW, "HostEmu", "Library", "BaseMemoryLib.c"),
    os.path.join(HOSTFW, "HostEmu", "Library", "PrintLib.c"),
    os.path.join(HOSTFW, "HostEmu", "Guids.c"),
    os.path.join(HOSTFW, "HostEmu", "SpBootData.c"),
]
INCLUDES = [os.path.join(HOSTFW, "HostEmu", "Include"), os.path.join(PKG, "Include"), HERE]
CFLAGS = [
    "-std=gnu11", "-O2", "-g0", "-ffreestanding", "-fshort-wchar", "-fno-strict-aliasing",
    "-fpic", "-fvisibility=hidden", "-fno-stack-protector", "-fno-builtin",
    "-mgeneral-regs-only", "-mstrict-align", "-mno-outline-atomics", "-fno-asynchronous-unwind-tables", "-fno-unwind-tables",
    "-Wall", "-Wextra", "-Wno-unused-parameter", "-Wno-missing-field-initializers", "-Werror",
]


class Inf:
    """One .inf: its [Defines], sources for AArch64 and library classes."""

    def __init__(self, path):
        self.path = os.path.normpath(path)
        self.dir = os.path.dirname(self.path)
        self.defines = {}
        self.sources = []
        self.classes = []
        self.pp_flags = []
        self.cc_flags = []
        section = None
        with open(self.path, encoding="utf-8") as f:
            for raw in f:
                line = raw.split("#", 1)[0].strip()
                if not line:
                    continue
                m = re.match(r"^\[(.*)\]$", line)
                if m:
                    section = m.group(1).split(".")
                    section = (section[0].lower(), section[1].lower() if len(section) > 1 else "common")
                    continue
                if section is None:
                    continue
                kind, arch = section
                if arch not in ("common", "aarch64"):
                    continue
                if kind == "defines":
                    key, _, value = line.partition("=")
                    self.defines[key.strip()] = value.strip()
                elif kind == "sources":
                    if line.endswith((".c", ".S")):
                        self.sources.append(os.path.normpath(os.path.join(self.dir, line)))
                elif kind == "libraryclasses":
                    self.classes.append(line.split("|")[0].strip())
                elif kind == "buildoptions":
                    key, _, value = line.partition("=")
                    value = value.strip().replace("$(WORKSPACE)", WORKSPACE)
                    if key.strip().endswith("AARCH64_PP_FLAGS"):
                        self.pp_flags += value.split()
                    elif key.strip().endswith("AARCH64_CC_FLAGS"):
                        self.cc_flags += value.split()

    @property
    def name(self):
        return self.defines["BASE_NAME"]


def dsc_library_instances():
    """Library class -> .inf path of the package's own instances."""
    mapping = {}
    section = None
    with open(DSC, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("["):
                section = line.strip("[]").lower()
                continue
            if section == "libraryclasses.common" and "|" in line:
                cls, path = (p.strip() for p in line.split("|", 1))
                if path.startswith("QzkpPkg/"):
                    mapping[cls] = os.path.join(WORKSPACE, path)
    return mapping


def library_closure(module, instances):
    """The module's library instances, each after the ones it links."""
    order, seen = [], set()

    def visit(inf):
        for cls in inf.classes:
            path = instances.get(cls)
            if path is None or path in seen:
                continue
            seen.add(path)
            lib = Inf(path)
            visit(lib)
            order.append(lib)

    visit(module)
    return order


def guid_initializer(text):
    p = text.split("-")
    tail = p[3] + p[4]
    bytes_ = ", ".join("0x" + tail[i:i + 2] for i in range(0, 16, 2))
    return "{ 0x%s, 0x%s, 0x%s, { %s } }" % (p[0], p[1], p[2], bytes_)


def autogen(module, libs, path):
    """The module's generated start: caller name and GUID, constructors in
    library order, the entry point of its .inf."""
    constructors = [lib.defines["CONSTRUCTOR"] for lib in libs if "CONSTRUCTOR" in lib.defines]
    entry = module.defines["ENTRY_POINT"]
    with open(path, "w", encoding="utf-8") as f:
        f.write("// Generated by hostfw/UefiTarget/build.py for %s.\n" % module.name)
        f.write("#include <Uefi.h>\n\n")
        f.write('CONST CHAR8 *gEfiCallerBaseName = "%s";\n' % module.name)
        f.write("GUID gEfiCallerIdGuid = %s;\n" % guid_initializer(module.defines["FILE_GUID"]))
        # A module of the package's libraries runs with the SRAM window.
        uses_sram = any(lib.name == "QzkpQuorvaSramAccessLib" for lib in libs)
        f.write("CONST BOOLEAN gUefiTargetUsesSram = %d;\n\n" % uses_sram)
        for c in constructors:
            f.write("EFI_STATUS EFIAPI %s (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);\n" % c)
        f.write("EFI_STATUS EFIAPI %s (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);\n\n" % entry)
        f.write("EFI_STATUS EFIAPI\nUefiTargetRunConstructors (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)\n{\n")
        f.write("  EFI_STATUS  Status = EFI_SUCCESS;\n\n")
        for c in constructors:
            f.write("  if (!EFI_ERROR (Status)) {\n    Status = %s (ImageHandle, SystemTable);\n  }\n\n" % c)
        f.write("  return Status;\n}\n\n")
        f.write("EFI_STATUS EFIAPI\nUefiTargetModuleEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)\n{\n")
        f.write("  return %s (ImageHandle, SystemTable);\n}\n" % entry)


def run(cmd):
    r = subprocess.run(cmd)
    if r.returncode != 0:
        raise SystemExit("build: failed: " + " ".join(cmd))


def newer(target, sources):
    if not os.path.exists(target):
        return False
    t = os.path.getmtime(target)
    return all(os.path.getmtime(s) <= t for s in sources)


def build(inf_path, out, defines, instances):
    module = Inf(inf_path)
    libs = library_closure(module, instances)
    work = os.path.join(out, module.name)
    os.makedirs(work, exist_ok=True)
    gen = os.path.join(work, "AutoGen.c")
    autogen(module, libs, gen)
    units = [(s, module) for s in module.sources]
    for lib in libs:
        units += [(s, lib) for s in lib.sources]
    units += [(s, None) for s in TARGET_SOURCES] + [(gen, None)]
    defs = ["-D%s" % d for d in defines]
    objects = []
    headers = [os.path.join(d, f) for inc in INCLUDES + [module.dir] for d, _, fs in os.walk(inc)
               for f in fs if f.endswith(".h")]
    commands = []
    for index, (src, owner) in enumerate(units):
        obj = os.path.join(work, "%03d-%s.o" % (index, os.path.splitext(os.path.basename(src))[0]))
        objects.append(obj)
        if newer(obj, [src, __file__] + headers):
            continue
        incs = ["-I" + i for i in INCLUDES]
        extra = []
        if owner is not None:
            incs.insert(0, "-I" + owner.dir)
            extra = owner.pp_flags + owner.cc_flags
        if src.endswith(".S"):
            commands.append([CROSS + "gcc", "-c", "-x", "assembler-with-cpp", "-Wa,--fatal-warnings"] + defs + extra
                            + incs + [src, "-o", obj])
        else:
            commands.append([CROSS + "gcc", "-c"] + CFLAGS + defs + extra + incs + [src, "-o", obj])
    with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
        for _ in pool.map(run, commands):
            pass
    elf = os.path.join(work, module.name + ".so")
    run([CROSS + "ld", "-nostdlib", "-shared", "-Bsymbolic", "-z", "nocombreloc", "--no-undefined",
         "--no-warn-rwx-segments", "-e", "_ModuleEntryPoint",
         "-T", os.path.join(HERE, "Image.lds"), "-o", elf] + objects)
    efi = os.path.join(out, module.name + ".efi")
    subsystem = {"UEFI_APPLICATION": "efi-app", "DXE_DRIVER": "efi-bsd", "UEFI_DRIVER": "efi-bsd",
                 "DXE_RUNTIME_DRIVER": "efi-rtd"}[module.defines["MODULE_TYPE"]]
    run([CROSS + "objcopy", "-j", ".text", "-j", ".data", "-j", ".dynamic", "-j", ".rela", "-j", ".reloc",
         "-O", "pei-aarch64-little", "--subsystem", subsystem, elf, efi])
    print("build: %s" % os.path.relpath(efi))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--define", action="append", default=[])
    ap.add_argument("modules", nargs="+")
    args = ap.parse_args()
    instances = dsc_library_instances()
    for m in args.modules:
        build(m, args.out, args.define, instances)


if __name__ == "__main__":
    main()
