// The hooks the IPMI stack calls at its start-up: platform initialisation
// (process, engine, log threads, GPIOs, units at an AC-on, images and
// inventory), the task-creation hooks, the chassis instance's after-task
// step and the end of the child start-up (readiness, init-complete record,
// registration of the start-up errors).

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "hce/HCE.h"
#include "hce/HCEConfig.h"
#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "log/errreg/Splogger.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"

#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

// Fills the caller's structure from the setup property of the tree's root. The two callers here do
// not look at the result: they rely on the structure being zeroed first, so that with no root the
// debug flags and saved LED bytes read as 0.
bool readSetup(setup_system_info_t& setup)
{
    std::memset(&setup, 0, sizeof setup);
    try {
        Component* root = Component::getRoot();
        if (!root)
            return false;
        root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
        return true;
    } catch (...) {
        return false;
    }
}

// A hook with nothing to do here: its start and end records (start id with
// 0xff in the low byte for the end).
int traceOnly(unsigned long startId, const char* start, const char* end)
{
    trace(DBG, startId, start);
    // The start ids end in 00, so the OR only fills the low byte: 0x1810000 gives 0x18100ff for
    // the end record.
    trace(DBG, startId | 0xff, end);
    return 0;
}

} // namespace

// First step of ZQPDK_PlatformInit. Only the value -6 from the engine's start ends it; the
// exception then passes through ZQPDK_PlatformInit, which has no handler, so no hardware is
// touched.
extern "C" int zqpdk_hook_pre_PlatformInit(void)
{
    zqlib_proc_initialize();
    // Without its configuration the engine runs no HAP: the start ends (the
    // reason, naming the file, is on the error output), as it does for a
    // tree that cannot be built.
    if (zqlib_hce_init() == -6)
        throw std::runtime_error("the engine configuration is unusable (" +
                                 sp::platform::rootPath(sp::hce::hce::SPPATH_CONF) + " and the file it names)");
    try {
        // Hands the engine instance to the stack through its pointer, when the stack provides one.
        // An exception here is swallowed and the start goes on with the pointer as it was.
        if (_notipmi_hce_p_)
            *_notipmi_hce_p_ = sp::hce::hce::HCE::getInstance();
    } catch (...) {
    }
    trace(DBG, 0x1010001, "[PRE_PLATFORM_INIT]:starting and zqlib_proc_initialize end.");
    updateStatus(COMPO_BIOU, 0, 0, STATUS_INIT_COMPLETE);
    setup_system_info_t setup;
    readSetup(setup);
    // Must be set before any hardware step: the firmware writes, the leak check and the CPU check
    // all test bits of this flag. It is built from elements 0 and 8 of the stored debug flags.
    bmc_init_debug_flag = zqpdklib_init_debug_word(setup.debug_flag[0], setup.debug_flag[8]);
    zqpdklib_log_start();
    ZQAPI_MemSensorAreaInit();
    // Removes a thread information file left by an earlier start. If there is none, unlink fails
    // and the result is not looked at, so that case passes too.
    unlink(sp::platform::rootPath(IPMITHREAD_INFO_FILE).c_str());
    trace(DBG, 0x10100ff, "[PRE_PLATFORM_INIT]:zqpdk_hook_pre_PlatformInit end.");
    return 0;
}

// Returns -1 when the diagnosis configuration fails, or when a firmware write fails and is to be
// recorded. No failure ends the sequence early: the later steps run and r keeps the -1.
extern "C" int zqpdk_hook_post_PlatformInit(void)
{
#define POST_TEXT(s) "[POST_PLATFORM_INIT]:zqpdk_hook_post_PlatformInit " s
    int r = 0;
    trace(DBG, 0x1020000, POST_TEXT("start."));
    if (is_init_state_acon() == 0) {
        trace(INFO, 0x1020001, POST_TEXT("sbc diag start."));
        if (zqpdklib_init_diag_fpga_conf() != 0) {
            trace(ERR, 0x1020002, POST_TEXT("sbc diag err."));
            r = -1;
        }
        trace(INFO, 0x1020003, POST_TEXT("sbc diag end."));
        // Debug bit 0x1000000 mutes both firmware write steps: their failure is still traced, but
        // leaves no error record and does not change r. The diagnosis step above is not covered by
        // it.
        const bool record = !(bmc_init_debug_flag & 0x1000000);
        trace(INFO, 0x1020004, POST_TEXT("cpufw write start."));
        if (zqpdklib_init_writeCPU() != 0) {
            trace(ERR, 0x1020005, POST_TEXT("cpufw write err."));
            if (record) {
                zqpdklib_Set_Error_Buffer_nopos("BFW_FLOAD_02", BMC_INIT_CHASSIS_INST, nullptr, nullptr);
                r = -1;
            }
        }
        trace(INFO, 0x1020006, POST_TEXT("cpufw write end."));
        trace(INFO, 0x1020007, POST_TEXT("spico write start."));
        if (zqpdklib_init_writeSpico() != 0) {
            trace(ERR, 0x1020008, POST_TEXT("spico write err."));
            if (record) {
                zqpdklib_Set_Error_Buffer_nopos("BFW_FLOAD_03", BMC_INIT_CHASSIS_INST, nullptr, nullptr);
                r = -1;
            }
        }
        trace(INFO, 0x1020009, POST_TEXT("spico write end."));
        zqpdklib_tmp_loading();
    }
    // Outside the AC-on branch, so the FRU information file is written at every start, also after
    // a failed diagnosis or firmware write.
    trace(INFO, 0x102000b, POST_TEXT("fruinfo write start."));
    zqpdklib_init_fruinfo_file(0, nullptr);
    trace(INFO, 0x102000c, POST_TEXT("fruinfo write end."));
    trace(DBG, 0x10200ff, POST_TEXT("end."));
    return r;
#undef POST_TEXT
}

// Runs the pre hook, the hardware units and the post hook in that order. Units other than the BMC
// are initialised at an AC-on alone, and the CMUs come last, because each earlier finding can keep
// them off.
extern "C" int ZQPDK_PlatformInit(void)
{
    zqpdk_hook_pre_PlatformInit();
    trace(INFO, 0x2010000, "[PLATFORM_INIT]:ZQPDK_PlatformInit start.");
    init_hardware_bmc();
    trace(INFO, 0x2010001, "[PLATFORM_INIT]:bmc initialize end.");
    if (is_init_state_acon() == 0) {
        trace(INFO, 0x2010002, "[PLATFORM_INIT]:case acon");
        zqpdklib_init_hardware_iorc();
        trace(INFO, 0x2010003, "[PLATFORM_INIT]:iorc initialize end.");
        // The result is kept rather than acted on at once: the PSU and BOBC are still initialised
        // below, and the value then decides about the CMUs.
        const int epo = zqpdklib_init_hardware_biou();
        trace(INFO, 0x2010004, "[PLATFORM_INIT]:biou initialize end. epo=%d", static_cast<unsigned long>(epo));
        zqpdklib_init_hardware_psu(-1);
        trace(INFO, 0x2010006, "[PLATFORM_INIT]:psu initialize end.");
        // Keep this ahead of the leak check, which at an AC-on asks BOBC 0 for its emergency
        // signals.
        zqpdklib_init_hardware_bobc();
        trace(INFO, 0x2010007, "[PLATFORM_INIT]:bobc initialize end.");
        // A nonzero BIOU result or the presence of the diagnosis error file is enough to leave the
        // CMUs alone. The leak check is then not called either, so it records nothing and changes
        // no status in this start.
        if (epo != 0 || exists(SBC_DIAG_ERROR_FILE)) {
            trace(ERR, 0x2010010, "[PLATFORM_INIT]:SBC diag error detected. initialize terminate end.");
        } else if (zqpdklib_check_leakage() != 0) {
            trace(ERR, 0x2010005, "[PLATFORM_INIT]:EPO detected. initialize terminate end.");
        } else {
            // Reached when the BIOU result is 0, there is no diagnosis error file and the leak
            // check returned 0.
            zqpdklib_init_hardware_cmu(-1);
            trace(INFO, 0x2010008, "[PLATFORM_INIT]:cmu initialize end.");
        }
    } else if (zqpdklib_check_leakage() != 0) {
        // Without an AC-on there is no CMU step to hold back. The check is called for what it does
        // itself, the error records and the root's status, and its result is just traced.
        trace(ERR, 0x2010009, "[PLATFORM_INIT]:EPO detected. initialize terminate end.");
    }
    // Runs on every path, also when the CMUs were left alone.
    zqpdk_hook_post_PlatformInit();
    trace(INFO, 0x20100ff, "[PLATFORM_INIT]:ZQPDK_PlatformInit end.");
    return 0;
}

extern "C" int zqpdk_hook_pre_create_task(void)
{
    return traceOnly(0x1810000, "[PRE_CREATE_TASK]:zqpdk_hook_pre_create_task start.",
                     "[PRE_CREATE_TASK]:zqpdk_hook_pre_create_task end.");
}

extern "C" int zqpdk_hook_post_create_task(void)
{
    return traceOnly(0x1820000, "[POST_CREATE_TASK]:zqpdk_hook_post_create_task start.",
                     "[POST_CREATE_TASK]:zqpdk_hook_post_create_task end.");
}

extern "C" int zqpdk_hook_pre_after_create_task(void)
{
    return traceOnly(0x1110000, "[PRE_AFTER_CREATE_TASK]:zqpdk_hook_pre_after_create_task start.",
                     "[PRE_AFTER_CREATE_TASK]:zqpdk_hook_pre_after_create_task end.");
}

extern "C" int zqpdk_hook_post_process_ready(void)
{
    return traceOnly(0x1120000, "[POST_PROCESS_READY]:zqpdk_hook_post_process_ready start.",
                     "[POST_PROCESS_READY]:zqpdk_hook_post_process_ready end.");
}

extern "C" int zqpdk_hook_post_save_init_err(void)
{
    return traceOnly(0x1130000, "[POST_SAVE_INIT_ERR]:zqpdk_hook_post_save_init_err start.",
                     "[POST_SAVE_INIT_ERR]:zqpdk_hook_post_save_init_err end.");
}

// Called from ZQPDK_AfterCreatingTasks for the chassis instance. The LED part depends on the cause
// of the start; the energy set-up and the notice do not.
extern "C" int zqpdk_hook_post_after_create_task(void)
{
    trace(INFO, 0x1140000, "[POST_AFTER_CREATE_TASK]:zqpdk_hook_post_after_create_task start.");
    // Any value but -1 restores the LEDs, which is a wider test than the == 0 by which the leak
    // check recognises an AC-on.
    if (is_boot_fact_acon() != -1) {
        // Saved LED states: byte 0 the system, byte 1 + n CMU n.
        setup_system_info_t setup;
        // If there is no root, every saved byte is 0 and the tests below light nothing.
        readSetup(setup);
        const uint8_t* saved = setup.maintenance_location_led;
        if (saved[0] != 0)
            zqpdklib_init_led(COMPO_SYSTEM, 0, 2, saved[0]);
        // Bytes 1 to 8 serve CMUs 0 to 7, so CMU 3 uses saved[4]. A CMU that is not installed is
        // passed over even if its byte is set, while the system LED has no such test.
        for (int n = 0; n < 8; ++n)
            if ((componentStatus(COMPO_CMU, n) & STATUS_INSTALLED) && saved[1 + n] != 0)
                zqpdklib_init_led(COMPO_CMU, n, 2, saved[1 + n]);
    }
    zqpdklib_energy_setup();
    trace(INFO, 0x1140006, "[POST_AFTER_CREATE_TASK]:energy int/value setup completed.");
    zqpdklib_spready_notice();
    trace(INFO, 0x1140007, "[POST_AFTER_CREATE_TASK]:node spready notification completed.");
    trace(INFO, 0x11400ff, "[POST_AFTER_CREATE_TASK]:zqpdk_hook_post_after_create_task end.");
    return 0;
}

// Called with an instance number. An instance other than the chassis one gets the pre hook and a
// skip record, and still returns 0.
extern "C" int ZQPDK_AfterCreatingTasks(int BMCInst)
{
    const unsigned long inst = static_cast<unsigned long>(BMCInst);
    trace(INFO, 0x2110000, "[AFTER_CREATING_TASKS]:ZQPDK_AfterCreatingTasks start.[BMCInst=%d]", inst);
    // Stands before the instance test, so its two records appear for every instance.
    zqpdk_hook_pre_after_create_task();
    if (BMCInst == BMC_INIT_CHASSIS_INST) {
        // The ready LED is set up before the post hook restores the saved LED states.
        zqpdklib_init_ready_led();
        trace(INFO, 0x2110005, "[AFTER_CREATING_TASKS]:zqpdklib_init_ready_led end.");
        zqpdk_hook_post_after_create_task();
        trace(INFO, 0x21100ff, "[AFTER_CREATING_TASKS]:ZQPDK_AfterCreatingTasks end.[BMCInst=%d]", inst);
    } else {
        trace(INFO, 0x2110001, "[AFTER_CREATING_TASKS]:ZQPDK_AfterCreatingTasks skip.[BMCInst=%d]", inst);
    }
    return 0;
}

// Order matters: wait for the other processes, report ready, register the start-up errors, send
// the notice, and last set the completion flag.
extern "C" int zqpdk_hook_after_child_end(void)
{
    trace(INFO, 0x1150000, "[POST_AFTER_CHILD_END]:zqpdk_hook_post_after_child_end start.");
    printf("[After_IPMI_Initialize] waiting other process ready\n");
    // Standard output may be buffered, so it is flushed before a wait that can take time;
    // otherwise the message could appear only afterwards. Standard error is unbuffered and needs
    // no flush.
    fflush(stdout);
    fprintf(stderr, "[After_IPMI_Initialize] waiting other process ready\n");
    // The result goes into the trace and nowhere else: the steps below run whatever it is.
    const int r = wait_other_process();
    trace(INFO, 0x1150001, "[AFTER_CREATING_TASKS]:wait_other_process end. ret=%d", static_cast<unsigned long>(r));
    zqpdk_hook_post_process_ready();
    zqpdklib_BMC_Ready();
    trace(INFO, 0x1150004, "[AFTER_CREATING_TASKS]:zqpdklib_BMC_Ready end.");
    zqpdklib_Regist_Init_Error();
    trace(INFO, 0x1150002, "[AFTER_CREATING_TASKS]:zqpdklib_Regist_Init_Error end.");
    zqpdk_hook_post_save_init_err();
    // The chassis instance's after-task hook sends the same notice; this one follows the
    // registration of errors.
    zqpdklib_spready_notice();
    trace(INFO, 0x1150003, "[POST_AFTER_CBILD_END]:node spready notification completed.");
    IDBG_LINUXAPP_DbgOut(0x82, "[%s:%d]ZQHPC BMC Ready", __FILE__, __LINE__, "zqpdk_hooks.cpp", __LINE__);
    printf("\nZQHPC BMC Ready\n");
    fflush(stdout);
    // Set last, so whoever sees 1 knows that the wait, the ready step, the error registration and
    // the notice have all returned.
    bmc_init_comp_flag = 1;
    trace(INFO, 0x11500ff, "[POST_AFTER_CBILD_END]:zqpdk_hook_post_after_child_end end.");
    return 0;
}
