#pragma once
// The recorder driver over a simulated bus with one simulated module: what a test needs to reach
// the module through the device interface as the program does.
#include "driver/RecorderDriver.h"
#include "tests/sim/SimModule.h"

#include <memory>

class CSimRig {
public:
    // The module is plugged in before the driver starts unless told otherwise.
    explicit CSimRig(bool plugged = true);
    ~CSimRig();

    CSimBus* m_pBus; // owned by the driver
    std::unique_ptr<CRecorderDriver> m_pDriver;
    std::unique_ptr<CSimModule> m_pModule;

    CSimModule& Module() { return *m_pModule; }
    UsbDrv& Driver() { return m_pDriver->Driver(); }
};
