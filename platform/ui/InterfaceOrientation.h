/*
 * Gives each interface orientation its bit in the supported-orientations masks and converts
 * between interface and device orientations.
 */
#pragma once

#include "platform/foundation/Device.h"

namespace pf::ui {

// The way the interface is turned, numbered as the status bar reports it.
enum class InterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

// Bits of ViewController::supportedInterfaceOrientations.
namespace orientationmask {
inline constexpr unsigned Portrait = 1u << 1;
inline constexpr unsigned PortraitUpsideDown = 1u << 2;
inline constexpr unsigned LandscapeRight = 1u << 3;
inline constexpr unsigned LandscapeLeft = 1u << 4;
inline constexpr unsigned Landscape = LandscapeLeft | LandscapeRight;
inline constexpr unsigned AllButUpsideDown = Portrait | Landscape;
// All is 2 | 4 | 8 | 16, which is 30; bit 0 is never used.
inline constexpr unsigned All = AllButUpsideDown | PortraitUpsideDown;
}  // namespace orientationmask

inline unsigned maskOf(InterfaceOrientation o) {
    // The bit is 1 shifted by the enumerator's value, matching orientationmask: Portrait (1) gives
    // 2 and LandscapeLeft (4) gives 16; Unknown gives no bit.
    return o == InterfaceOrientation::Unknown ? 0u : 1u << static_cast<unsigned>(o);
}

inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

// The device's orientation names the way the interface is turned (left is
// left for both).
inline InterfaceOrientation fromDeviceOrientation(pf::Device::Orientation o) {
    switch (o) {
    case pf::Device::Orientation::Portrait: return InterfaceOrientation::Portrait;
    case pf::Device::Orientation::PortraitUpsideDown: return InterfaceOrientation::PortraitUpsideDown;
    case pf::Device::Orientation::LandscapeLeft: return InterfaceOrientation::LandscapeLeft;
    case pf::Device::Orientation::LandscapeRight: return InterfaceOrientation::LandscapeRight;
    }
    // Reached only for a value outside the listed enumerators, which falls back to Portrait.
    return InterfaceOrientation::Portrait;
}

inline pf::Device::Orientation toDeviceOrientation(InterfaceOrientation o) {
    switch (o) {
    case InterfaceOrientation::PortraitUpsideDown: return pf::Device::Orientation::PortraitUpsideDown;
    case InterfaceOrientation::LandscapeLeft: return pf::Device::Orientation::LandscapeLeft;
    case InterfaceOrientation::LandscapeRight: return pf::Device::Orientation::LandscapeRight;
    // Unknown and Portrait both become the device's Portrait.
    default: return pf::Device::Orientation::Portrait;
    }
}

}  // namespace pf::ui
