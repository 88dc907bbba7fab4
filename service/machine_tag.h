// What names this machine in the MQTT default prefix and client id
// (mqtt_options.h): its host name and a tag of the first 8 hex digits of the
// machine's own id.
#pragma once

#include <string>

// Linux: /etc/machine-id (or D-Bus's /var/lib/dbus/machine-id). Windows:
// HKLM\SOFTWARE\Microsoft\Cryptography\MachineGuid (the 64-bit view, also
// from 32-bit programs). Lower-case; empty when there is none.
std::string read_machine_tag();

// The host name (Windows: the DNS host name, in UTF-8); empty when there is none.
std::string read_host_name();
