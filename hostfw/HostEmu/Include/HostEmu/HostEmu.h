/** @file
  Control interface of the host layer: what a test program (or fuzz target)
  uses to set up the simulated node around the firmware modules and to look
  at what they did.

  The simulated node:
  - the shared SRAM window at its physical address 0x11000000 (8 MiB) and the
    global variable area at 0x7E000000, both mapped at these addresses so that
    firmware code that dereferences physical addresses runs unchanged; both
    are shared mappings, so what a forked child (a death test) wrote stays
    visible to the parent;
  - device models behind IoLib: the PL011 UART at 0x1C050000 (output is
    captured), the generic watchdog control frame at 0x2A040000 and plain
    value registers (the interrupt controller words read by the error path);
  - the AArch64 system registers the platform code reads;
  - the EL3 firmware behind ArmCallSmc with the four OEM calls, whose IPMI
    call hands the packets to a service-processor stub (the node OEM command
    handlers' behaviour: completion codes, checksum check, boot node status);
  - boot services (protocol database, events and event groups, pool),
    runtime pointer conversion, DXE memory space services, the HOB list and a
    PCI configuration-space model behind the root bridge I/O protocol.

  A dead loop or a fatal stop ends the process: the captured UART text and a
  line naming the stop are written to stderr and the process exits with
  HOST_EMU_EXIT_DEAD_LOOP or HOST_EMU_EXIT_FATAL_STOP (death tests match
  both). Fuzz targets switch the stop to abort() so that the fuzzer keeps
  the input.
**/
#pragma once

#include <PiDxe.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QZKP_SRAM_BASE
#define QZKP_SRAM_BASE                 0x11000000
#endif
#define HOST_EMU_SRAM_BASE             ((UINT64)QZKP_SRAM_BASE)
#define HOST_EMU_SRAM_SIZE             0x00800000ULL
#define HOST_EMU_GLOBAL_VARIABLE_BASE  0x7E000000ULL
#define HOST_EMU_GLOBAL_VARIABLE_SIZE  0x00010000ULL
#define HOST_EMU_UART_BASE             0x1C050000ULL
#define HOST_EMU_WATCHDOG_BASE         0x2A040000ULL

#define HOST_EMU_EXIT_DEAD_LOOP   71
#define HOST_EMU_EXIT_FATAL_STOP  72
#define HOST_EMU_EXIT_IMAGE_TOOK_OVER  73   ///< a started image never returned (an OS runs)
#define HOST_EMU_EXIT_SYSTEM_OFF       74   ///< PSCI SYSTEM_OFF
#define HOST_EMU_EXIT_SYSTEM_RESET     75   ///< PSCI SYSTEM_RESET
#define HOST_EMU_EXIT_EL3_WATCHDOG     76   ///< the EL3 firmware took the watchdog interrupt of a core that is off

/// Maps the fixed windows (once per process) and resets every model, the
/// protocol database, the events, the HOB list (which then holds the global
/// variable HOB) and the captured output. Call at the start of each test.
VOID HostEmuInit (VOID);

// ---- stops ---------------------------------------------------------------
typedef enum {
  HostEmuStopExit,     ///< dump captured UART to stderr, _exit with the code
  HostEmuStopAbort,    ///< abort(), for fuzz targets
  HostEmuStopJump      ///< longjmp to the buffer of HostEmuSetStopJump with the code, for
                       ///< fuzz targets whose inputs may end in a defined stop
} HOST_EMU_STOP_ACTION;
VOID HostEmuSetStopAction (HOST_EMU_STOP_ACTION Action);
/// The jmp_buf that HostEmuStopJump returns to (a pointer to it).
VOID HostEmuSetStopJump (VOID *JumpBuffer);
VOID HostEmuStop (INT32 ExitCode, CONST CHAR8 *What) __attribute__ ((noreturn));
/// Runs Function (Context) on the node until it returns (0) or the node
/// stops: a dead loop, a fatal stop or an image that takes the node over
/// (their exit codes). The stop's text is then HostEmuStopText.
INT32 HostEmuRun (VOID (*Function)(VOID *Context), VOID *Context);
CONST CHAR8 *HostEmuStopText (VOID);

// ---- UART ------------------------------------------------------------------
CONST CHAR8 *HostEmuUartText (VOID);   ///< NUL-terminated captured output
UINTN        HostEmuUartLength (VOID);
VOID         HostEmuUartClear (VOID);
UINT32       HostEmuUartRegister (UINTN Offset);

// ---- watchdog (shared: a death test's parent sees the child's writes) and value registers
/// WCS; writing 1 (enable) refreshes the watchdog: WCV = CNTPCT + WOR, as
/// does a write of WOR.
UINT32 HostEmuWatchdogControl (VOID);
VOID   HostEmuSetWatchdogControl (UINT32 Value);
UINT32 HostEmuWatchdogOffset (VOID);     ///< WOR
UINT64 HostEmuWatchdogCompare (VOID);    ///< WCV
#define HOST_EMU_WATCHDOG_LOG_MAX  32
typedef struct {
  UINT32  Offset;     ///< register offset in the control frame
  UINT64  Value;
} HOST_EMU_WATCHDOG_WRITE;
/// Register writes to the control frame since HostEmuInit, in order.
UINTN                          HostEmuWatchdogWriteCount (VOID);
CONST HOST_EMU_WATCHDOG_WRITE *HostEmuWatchdogWrite (UINTN Index);
VOID   HostEmuSetMmioValue (UINTN Address, UINT64 Value);
/// GICv3 redistributor frames of the node's 52 cores; a frame's GICR_TYPER
/// (offset 8) reads the affinity of its core position unless a value
/// register of HostEmuSetMmioValue stands there.
#define HOST_EMU_GICR_BASE        0x2C000000ULL
#define HOST_EMU_GICR_FRAME_SIZE  0x20000ULL
#define HOST_EMU_GICR_FRAMES      52

// ---- system registers -------------------------------------------------------
typedef enum {
  HostEmuSysRegMpidr,
  HostEmuSysRegCntPct,       ///< advances by 1 at every read
  HostEmuSysRegDisr,
  HostEmuSysRegErxAddr,
  HostEmuSysRegErxStatus,
  HostEmuSysRegErxMisc0,
  HostEmuSysRegErxMisc1,
  HostEmuSysRegIccHppir1,
  HostEmuSysRegCntFrq,       ///< 24 MHz after HostEmuInit
  HostEmuSysRegDaif,         ///< D, A, I, F masks (bits 9..6); all set after HostEmuInit
  HostEmuSysRegVbar,
  HostEmuSysRegTtbr0,        ///< the default translation tables after HostEmuInit
  HostEmuSysRegTcr,          ///< T0SZ 32 (4 GiB) after HostEmuInit
  HostEmuSysRegSctlr,        ///< M (bit 0) set after HostEmuInit: the MMU is on
  HostEmuSysRegMidr,         ///< the node's processor after HostEmuInit
  HostEmuSysRegCntpCtl,      ///< EL1 physical timer control
  HostEmuSysRegCount
} HOST_EMU_SYSREG;
/// A started core of the node reads and writes its own registers; the boot
/// core (the test's thread) those set here. CNTPCT is one for all.
UINT64 HostEmuReadSysReg (HOST_EMU_SYSREG Reg);
VOID   HostEmuSetSysReg (HOST_EMU_SYSREG Reg, UINT64 Value);
/// CNTPCT advances by Step at every read (1 after HostEmuInit).
VOID   HostEmuSetCounterStep (UINT64 Step);

#define HOST_EMU_DAIF_A  0x100    ///< SError masked
#define HOST_EMU_DAIF_I  0x080    ///< IRQ masked
#define HOST_EMU_DAIF_F  0x040    ///< FIQ masked

// ---- core: wait for interrupt, cache maintenance, MMU library, exceptions ----
UINTN  HostEmuWfiCount (VOID);   ///< wait-for-interrupt executions since HostEmuInit

typedef enum {
  HostEmuCacheCleanInvalidate,
  HostEmuCacheClean,
  HostEmuCacheInvalidate
} HOST_EMU_CACHE_OP;
typedef struct {
  HOST_EMU_CACHE_OP  Op;
  UINT64             Address;
  UINT64             Length;
} HOST_EMU_CACHE_CALL;
#define HOST_EMU_CPU_LOG_MAX  32
UINTN                      HostEmuCacheCallCount (VOID);
CONST HOST_EMU_CACHE_CALL  *HostEmuCacheCall (UINTN Index);

/// Calls of the MMU library's set-attributes operation (it changes nothing
/// here); each answers the status set with HostEmuSetMmuResult (success).
typedef struct {
  UINT64  Base;
  UINT64  Length;
  UINT64  Attributes;
} HOST_EMU_MMU_CALL;
UINTN                    HostEmuMmuCallCount (VOID);
CONST HOST_EMU_MMU_CALL  *HostEmuMmuCall (UINTN Index);
VOID                     HostEmuSetMmuResult (EFI_STATUS Status);

/// The GCD memory space map that GetMemorySpaceMap hands out (copied). After
/// HostEmuInit: 0..1 GiB memory-mapped I/O (UC), 1..4 GiB system memory (WB),
/// matching the default translation tables (0..1 GiB device, 1..1.5 GiB
/// write-back, 1.5..2 GiB non-cacheable, 2..4 GiB write-back).
VOID   HostEmuSetGcdMap (CONST EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Map, UINTN Count);

/// The common entry behind a vector table: what the table's assembly does
/// with the exception type and the saved context.
typedef VOID (*HOST_EMU_EXCEPTION_ENTRY)(UINTN Type, EFI_SYSTEM_CONTEXT_AARCH64 *Context);
/// Makes VectorTable a vector table the core can take exceptions to.
VOID   HostEmuRegisterVectorTable (CONST VOID *VectorTable, HOST_EMU_EXCEPTION_ENTRY Entry);
/// The core takes an exception with this context: through the vector table
/// at VBAR, after which execution goes on with the (possibly changed)
/// context; without a vector table the core is lost (a dead-loop stop).
VOID   HostEmuTakeException (UINTN Type, EFI_SYSTEM_CONTEXT_AARCH64 *Context);
/// Device space without a device behind it: a read takes a synchronous
/// external abort (and reads all ones), a write an SError.
#define HOST_EMU_ABORT_WINDOW_BASE  0x30000000ULL
#define HOST_EMU_ABORT_WINDOW_SIZE  0x10000000ULL

// ---- EL3 firmware -------------------------------------------------------------
#define HOST_EMU_SMC_LOG_MAX  64
typedef struct {
  UINT64  X[8];     ///< registers at the call
  UINT64  Ret[4];   ///< x0..x3 returned
} HOST_EMU_SMC_CALL;

/// Calls logged since HostEmuInit (kept in shared memory: a death test's
/// parent sees the calls its child made, the fatal stop included).
UINTN                    HostEmuSmcCallCount (VOID);
CONST HOST_EMU_SMC_CALL *HostEmuSmcCall (UINTN Index);
/// The guard word the EL3 firmware expects in x1 (calls without it get -2).
VOID   HostEmuSetSmcGuard (UINT64 Guard);
/// Forces the x0 result of a function id (e.g. -1 for an undeliverable IPMI
/// request); Enable FALSE restores normal handling.
VOID   HostEmuForceSmcResult (UINT32 FunctionId, BOOLEAN Enable, INT64 X0);
/// File that the load-file call hands out (NULL: the service processor has none).
VOID   HostEmuSetLoadFile (CONST VOID *Data, UINTN Size);

// ---- the node's cores and their EL3 firmware (PSCI) ---------------------------
/// The boot core is the calling thread (its MPIDR from HostEmuSetSysReg);
/// CPU_ON starts a core on a thread of its own at the entry point with the
/// context id in x0; CPU_OFF ends it. Cores run one at a time and hand the
/// node on where they wait (WFI, a suspended call, Stall, CpuPause). A
/// Stall on the boot core returns when every started core waits. SYSTEM_OFF
/// and SYSTEM_RESET end the node (HOST_EMU_EXIT_SYSTEM_OFF/RESET); CPU_OFF on
/// the boot core with the UEFI watchdog armed ends it through the EL3
/// firmware's watchdog handling (HOST_EMU_EXIT_EL3_WATCHDOG). A stop on a
/// started core stops the node at the boot core's next wait.
/// Full-register SMC #0 (x0..x30 and SP_EL0 in X[0..31]) as the PSCI and
/// calling-convention services leave the registers (OEM calls included).
VOID    HostEmuSmcRegisters (IN OUT UINT64 *X);
/// Faults of the EL3 firmware.
VOID    HostEmuNodeSetPsciVersion (UINT32 Version);
/// PSCI_FEATURES answers: CPU_SUSPEND's flags (2) and every other supported id's (0).
VOID    HostEmuNodeSetFeatureFlags (UINT64 SuspendFlags, UINT64 OtherFlags);
/// ARCH_FEATURES of the second workaround call (-1 after HostEmuInit).
VOID    HostEmuNodeSetWorkaround2Answer (INT64 Answer);
/// Every call changes register x<Register> (4..30; 0 none).
VOID    HostEmuNodeClobberRegister (UINT32 Register);
/// CPU_ON to the core is answered INVALID_PARAMETERS.
VOID    HostEmuNodeRefuseCpuOn (UINT32 Affinity, BOOLEAN Refuse);
/// CPU_ON succeeds but the core never leaves reset (stays ON_PENDING).
VOID    HostEmuNodeNeverOn (UINT32 Affinity, BOOLEAN Never);
/// An interrupt id made pending on the core whatever its enables.
VOID    HostEmuNodeInjectInterrupt (UINT32 Affinity, UINT32 Id);
BOOLEAN HostEmuNodeCoreIsOn (UINT32 Affinity);
UINTN   HostEmuNodeCoresOn (VOID);
UINTN   HostEmuNodeCpuOnCalls (VOID);
UINTN   HostEmuNodeCpuOffCalls (VOID);

// ---- service processor stub for the node IPMI requests ---------------------
#define HOST_EMU_IPMI_LOG_MAX   64
#define HOST_EMU_IPMI_DATA_MAX  1024
typedef struct {
  UINT8   Request[32];
  UINT32  RequestLength;
  UINT8   Data[HOST_EMU_IPMI_DATA_MAX];
  UINT32  DataLength;
  UINT8   Response[32];
  UINT32  ResponseLength;
} HOST_EMU_IPMI_RECORD;
UINTN                       HostEmuIpmiCount (VOID);
CONST HOST_EMU_IPMI_RECORD *HostEmuIpmiRecord (UINTN Index);
VOID  HostEmuSetBootNodeStatus (UINT8 BootNodeStatus, UINT8 SelfNodeType);
/// Boot node status answers in turn (the last one repeats).
VOID  HostEmuSetBootNodeStatusSequence (CONST UINT8 *Statuses, UINTN Count);
/// The next Count loads of the load-file call fail (the size query works).
VOID  HostEmuSetLoadFileFailures (UINTN Count);
/// Forces the completion code of every response (0: normal handling).
VOID  HostEmuForceIpmiCompletionCode (UINT8 Code);

// ---- boot, runtime and DXE services --------------------------------------------
/// Signalling the exit-boot-services group also ends the boot services: from
/// then on every pool allocation fails, as it would for runtime code.
VOID   HostEmuSignalEventGroup (CONST EFI_GUID *Group);
/// Pool allocations fail after Count further successful ones (MAX_UINTN: never).
VOID   HostEmuFailAllocationsAfter (UINTN Count);
/// Runtime pointer conversion maps the SRAM window to VirtualBase (an alias
/// mapping of the same memory is created there).
VOID   HostEmuSetVirtualSramBase (UINT64 VirtualBase);
typedef struct {
  BOOLEAN  IsAttributes;   ///< FALSE AddMemorySpace, TRUE SetMemorySpaceAttributes
  UINT32   GcdType;
  UINT64   Base;
  UINT64   Length;
  UINT64   Value;          ///< capabilities or attributes
} HOST_EMU_GCD_CALL;
UINTN                    HostEmuGcdCallCount (VOID);
CONST HOST_EMU_GCD_CALL *HostEmuGcdCall (UINTN Index);
VOID   HostEmuFailGcdCalls (BOOLEAN Fail);
/// Installs a protocol on a new handle (test setup of devices).
EFI_HANDLE HostEmuInstallProtocol (EFI_GUID *Protocol, VOID *Interface);
VOID   *HostEmuFindProtocol (EFI_GUID *Protocol);

/// Adds a loaded image (a PE/COFF image in memory) to the debug image info
/// table, which is then published in the system table's configuration
/// tables (none after HostEmuInit). FALSE when the table is full.
BOOLEAN HostEmuAddDebugImage (CONST VOID *ImageBase, UINT64 ImageSize);

// ---- HOB list ----------------------------------------------------------------------
VOID   HostEmuHobReset (VOID);       ///< an empty list
VOID   HostEmuAddGuidHob (CONST EFI_GUID *Guid, CONST VOID *Data, UINTN Size);

// ---- PCI configuration space -----------------------------------------------------
/// Adds a device (4 KiB of configuration space, all 0); returns its space.
UINT8 *HostEmuPciAddDevice (UINT8 Bus, UINT8 Device, UINT8 Function);
/// Reads of a register fail with EFI_DEVICE_ERROR.
VOID   HostEmuPciFailRead (UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register);
/// Appends a capability to the device's list (status bit 4 and the pointer
/// at 0x34 set up); returns its offset, 0 when the space is used up.
UINT32 HostEmuPciAddCapability (UINT8 Bus, UINT8 Device, UINT8 Function, UINT8 CapId);
/// Appends an extended capability (from 0x100) of Size bytes; returns its offset.
/// The error status registers of an AER capability (id 1) are write-one-to-clear.
UINT32 HostEmuPciAddExtendedCapability (UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 CapId, UINT8 Version, UINT32 Size);
/// A PCI Express function: vendor/device id, header type, the PCI Express
/// capability (version 2, device/port type PortType) and the advanced error
/// reporting capability (id 1) at 0x100. Returns its configuration space.
UINT8 *HostEmuPciAddExpressDevice (UINT8 Bus, UINT8 Device, UINT8 Function, UINT8 HeaderType, UINT8 PortType);
#define HOST_EMU_PCI_EXPRESS_CAP  0x40    ///< offset of the PCI Express capability
#define HOST_EMU_PCI_AER_CAP      0x100   ///< offset of the AER capability
/// Configuration writes through the root bridge since HostEmuInit.
UINTN  HostEmuPciWriteCount (VOID);
/// Installs the root bridge I/O protocol over the model.
VOID   HostEmuPciInstallRootBridge (VOID);
/// Installs a PCI I/O protocol and a device path for a device; returns the handle.
EFI_HANDLE HostEmuPciInstallPciIo (UINT8 Bus, UINT8 Device, UINT8 Function);
/// A child of a device: a new handle whose device path is the parent's plus
/// one node, carrying Protocol.
EFI_HANDLE HostEmuInstallChild (EFI_HANDLE Parent, EFI_GUID *Protocol, VOID *Interface);

// ---- interrupt controller --------------------------------------------------------
/// Installs the hardware interrupt protocol of the interrupt controller.
VOID    HostEmuInstallInterruptController (VOID);
/// Delivers an interrupt: runs the handler registered for Source with
/// Context as the interrupted context; the source stays active until the
/// handler signals end of interrupt. FALSE when no handler is registered or
/// the source is still active.
BOOLEAN HostEmuDeliverInterrupt (UINTN Source, EFI_SYSTEM_CONTEXT_AARCH64 *Context);
/// End-of-interrupt signals for Source since HostEmuInit (shared).
UINTN   HostEmuEndOfInterruptCount (UINTN Source);

/// A core spinning in a dead loop while the generic watchdog is enabled is
/// caught by the watchdog's first stage: the dead loop delivers interrupt
/// HOST_EMU_WATCHDOG_INTERRUPT (when a handler is registered and the source is
/// not active) before it ends the process.
#define HOST_EMU_WATCHDOG_INTERRUPT  34

// ---- boot: images, the boot services' record, devices to boot from --------------
/// Console text of UefiLib's Print since HostEmuInit (apart from the UART).
CONST CHAR8 *HostEmuConsoleText (VOID);
VOID         HostEmuConsoleClear (VOID);

/// What the boot services were asked, in order, one line each:
/// "SetWatchdogTimer <s>", "Stall <us>", "ConnectController #<h>",
/// "Dispatch <status>", "LoadImage <name>|<status>", "StartImage <name>
/// [<load options>]", "BdsLoadImage #<h> <status>", "AllocatePages <n>",
/// "FreePages <n>", "FreePages 0x<address> not allocated". A handle number
/// #<h> is HostEmuHandleNumber's.
#define HOST_EMU_BOOT_LOG_MAX  512
UINTN        HostEmuBootLogCount (VOID);
CONST CHAR8 *HostEmuBootLog (UINTN Index);
UINTN        HostEmuHandleNumber (EFI_HANDLE Handle);
/// Protocols opened with OpenProtocol and not closed yet.
UINTN        HostEmuOpenProtocolCount (VOID);
/// Pages allocated and not freed.
UINTN        HostEmuPagesInUse (VOID);
/// Dispatch finds drivers Rounds more times before it answers not found (1).
VOID         HostEmuSetDispatchRounds (UINTN Rounds);

/// A scripted image: the contents of an image file as the host layer loads
/// and starts it. A file without the magic is a corrupted image (load error).
#define HOST_EMU_IMAGE_MAGIC  "HEMUIMG"
#define HOST_EMU_IMAGE_ALWAYS_RETURNS  MAX_UINT32
typedef struct {
  CHAR8   Magic[8];
  CHAR8   Name[24];
  UINT64  LoadStatus;    ///< LoadImage answers this when it is an error
  UINT64  ExitStatus;    ///< what a returning start answers
  UINT32  Returns;       ///< starts that return before one takes the node over
  UINT32  Reserved;
} HOST_EMU_IMAGE;
VOID  HostEmuMakeImage (OUT HOST_EMU_IMAGE *Image, IN CONST CHAR8 *Name, IN UINT32 Returns, IN EFI_STATUS ExitStatus);

/// A firmware volume (FV2 protocol and a memory-mapped device path node).
EFI_HANDLE HostEmuAddFirmwareVolume (VOID);
VOID       HostEmuFvAddFile (EFI_HANDLE Volume, CONST EFI_GUID *Name, CONST VOID *Data, UINTN Size);

/// An NVMe controller (PCI node, pass-through protocol) and its namespaces:
/// a block device per namespace, with an EFI system partition (block device,
/// system partition protocol, hard drive node) when SystemPartition; returns
/// the partition's handle, else the namespace's.
EFI_HANDLE HostEmuAddNvmeController (UINT8 Bus);
EFI_HANDLE HostEmuAddNvmeNamespace (EFI_HANDLE Controller, UINT32 NamespaceId, BOOLEAN SystemPartition);
/// A block device with an EFI system partition that is not on NVMe.
EFI_HANDLE HostEmuAddOtherSystemPartition (VOID);
/// A network interface (NII 3.1) of the PCI function: with MacNode its
/// device path ends in a MAC address node.
EFI_HANDLE HostEmuAddNetworkInterface (UINT8 Bus, UINT8 Device, UINT8 Function, BOOLEAN MacNode);
/// The interconnect driver's I/O protocol; its route check answers Status and Result.
EFI_HANDLE HostEmuAddInterconnect (EFI_STATUS RouteStatus, UINT64 RouteResult);
UINTN      HostEmuRouteCheckCount (VOID);

/// What the BDS library's loader finds behind a device: the file (a boot
/// file path on a disk, NULL Path: the boot file of a network boot) and
/// the result of each attempt in turn (the last repeats; none: the file is
/// found when it exists, else EFI_NOT_FOUND).
VOID  HostEmuSetDeviceFile (EFI_HANDLE Device, CONST CHAR16 *Path, CONST VOID *Data, UINTN Size);
VOID  HostEmuSetLoadResults (EFI_HANDLE Device, CONST EFI_STATUS *Results, UINTN Count);
UINTN HostEmuLoadAttempts (EFI_HANDLE Device);

// ---- ACPI, configuration table, console input, platform values -----------------
/// The configuration table entry of Guid (NULL: none).
VOID   *HostEmuFindConfigurationTable (CONST EFI_GUID *Guid);
/// Installs the ACPI table protocol (the core's ACPI driver).
VOID    HostEmuInstallAcpiTableProtocol (VOID);
/// Every later installation answers Status (EFI_SUCCESS: normal handling).
VOID    HostEmuForceAcpiInstallStatus (EFI_STATUS Status);
/// Installed tables (as the protocol keeps them: copies with their
/// checksums), in key order; the XSDT itself is not among them.
UINTN   HostEmuAcpiTableCount (VOID);
CONST VOID *HostEmuAcpiTable (UINTN Index);
/// The Instance-th installed table with Signature (NULL: none).
CONST VOID *HostEmuFindAcpiTable (UINT32 Signature, UINTN Instance);
/// Adds a file of raw sections to a firmware volume, one ACPI table
/// (its header's length) per section.
VOID    HostEmuFvAddAcpiFile (EFI_HANDLE Volume, CONST EFI_GUID *Name, CONST VOID *CONST *Tables, UINTN Count);
/// Installs the SMBIOS protocol (the core's SMBIOS driver).
VOID    HostEmuInstallSmbiosProtocol (VOID);
/// Every later addition answers Status (EFI_SUCCESS: normal handling).
VOID    HostEmuForceSmbiosAddStatus (EFI_STATUS Status);
/// Added records (formatted area and strings), in the order added.
UINTN   HostEmuSmbiosRecordCount (VOID);
CONST VOID *HostEmuSmbiosRecord (UINTN Index, UINTN *Size);
/// Writes the SMBIOS 3 entry point and the structure table (ended by a type
/// 127 record) as dmidecode --dump-bin does.
BOOLEAN HostEmuSmbiosWriteDump (CONST CHAR8 *Path);
/// A network controller at the PCI function with a simple network protocol
/// whose station address is StationAddress (6 bytes).
EFI_HANDLE HostEmuAddSimpleNetwork (UINT8 Bus, UINT8 Device, UINT8 Function, CONST UINT8 *StationAddress);
/// Keys the operator will press, in order (ASCII).
VOID    HostEmuQueueKeys (CONST CHAR8 *Keys);
UINTN   HostEmuKeysLeft (VOID);
/// The next Count key reads fail with a device error.
VOID    HostEmuFailKeyReads (UINTN Count);
/// Changes a boolean platform value (defaults after HostEmuInit), such as
/// "PcdStandardCpuNumbering".
VOID    HostEmuSetPcdBool (CONST CHAR8 *TokenName, BOOLEAN Value);

// ---- attached to the simulated chassis -------------------------------------------
/// Start of the node's window in its SBC RAM.
#define HOST_EMU_CHASSIS_WINDOW  0x800000ULL
/// Loads the SRAM window from node Node's SBC RAM in vchassisd (under
/// $SP_ROOT) and from then on sends the node's IPMI requests to the IPMI
/// stack stand-in's socket of the node instance (Node + 1). FALSE (with
/// HostEmuChassisError) when the chassis does not answer.
BOOLEAN      HostEmuAttachChassis (UINT32 Node);
/// Writes what the firmware changed in the window back to the SBC RAM
/// (also done before every IPMI request).
BOOLEAN      HostEmuChassisSync (VOID);
/// Writes back and ends the attachment.
BOOLEAN      HostEmuDetachChassis (VOID);
BOOLEAN      HostEmuChassisAttached (VOID);
CONST CHAR8 *HostEmuChassisError (VOID);
/// Takes the interrupt requests the service processor raised on the node's
/// controller (panic 0xA0044, power-off 0xA0084, bit 31; clear once taken)
/// and reads its ready notice (0xA00C0).
BOOLEAN      HostEmuChassisTakeRequests (BOOLEAN *Panic, BOOLEAN *PowerOff, UINT16 *Ready);
/// Sends text on the node's console: into its controller's transmit ring.
BOOLEAN      HostEmuChassisConsole (CONST CHAR8 *Text);

#ifdef __cplusplus
}
#endif
