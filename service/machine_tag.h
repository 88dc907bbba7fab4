// The tag that sets this machine apart in the MQTT default prefix and client
// id (mqtt_options.h): the first 8 hex digits of the machine's own id.
#pragma once

#include <string>

// Linux: /etc/machine-id (or D-Bus's /var/lib/dbus/machine-id). Windows:
// HKLM\SOFTWARE\Microsoft\Cryptography\MachineGuid (the 64-bit view, also
// from 32-bit programs). Lower-case; empty when there is none.
std::string read_machine_tag();
