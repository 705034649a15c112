#pragma once

// True when a screen reader is running: the desktop's accessibility bus
// reports it (org.a11y.Status ScreenReaderEnabled on the session bus). False
// when the query fails, when there is no session bus, and always when
// KELDRA_NONINTERACTIVE=1, so unattended runs never wait for the bus.
bool ScreenReaderActive();
