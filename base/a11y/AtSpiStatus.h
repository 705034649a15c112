#pragma once

// The ScreenReaderEnabled property of the accessibility bus (service
// org.a11y.Bus, object /org/a11y/bus, interface org.a11y.Status) on the
// session bus. False when DBUS_SESSION_BUS_ADDRESS is not set (no bus is
// started for the question), when the bus cannot be reached, or when the call
// fails or takes longer than half a second.
bool AtSpiScreenReaderEnabled();
