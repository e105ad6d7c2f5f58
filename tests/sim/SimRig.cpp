#include "tests/sim/SimRig.h"

CSimRig::CSimRig(bool plugged) {
    auto bus = std::make_unique<CSimBus>();
    m_pBus = bus.get();
    m_pDriver = std::make_unique<CRecorderDriver>(std::move(bus));
    m_pModule = std::make_unique<CSimModule>(*m_pBus);
    if (plugged) m_pModule->Plug();
    m_pDriver->Start();
}

CSimRig::~CSimRig() {
    // The module leaves the bus before the bus goes with the driver.
    m_pModule.reset();
    m_pDriver.reset();
}
