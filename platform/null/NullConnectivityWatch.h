#pragma once

#include "platform/ConnectivityWatch.h"

// A desktop that never says the network came back.
class NullConnectivityWatch : public ConnectivityWatch {};
