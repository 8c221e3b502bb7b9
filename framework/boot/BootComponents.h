#pragma once
// Registers the boot components (UILaunch, AgreementStart) with the component registry.

namespace Nexil::Boot {

void RegisterBootComponents();

}  // namespace Nexil::Boot
