// What the MQTT suites share: one broker set-up with three users, the
// service's arguments for it, and readers of what came back.
//
// Users of the broker:
//   service   reads PREFIX/request, pelvan/group/GROUP/request, PREFIX/signals/+
//             and PREFIX/watches/+/beat; writes PREFIX/# and replies/# (the
//             response topics of MQTT 5 requests)
//   panel     writes the topics the service reads; reads PREFIX/# and replies/#
//   outsider  writes and reads pelvan/other/# alone
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hidraw_testbed.h"
#include "mosquitto_broker.h"
#include "mqtt_test_client.h"
#include "tests/program_under_test.h"

constexpr char kPrefix[] = "pelvan/line1";
constexpr char kGroup[] = "floor";
constexpr char kGroupTopic[] = "pelvan/group/floor/request";
const std::string kStatus = std::string(kPrefix) + "/status";

// The running test's folder, made anew by its broker: in the build tree, or
// under MQTT_SUITE_WORK_DIR when set, so that runs of the suite side by side
// (against pelvan-serve.exe of each word size, beside this tree's own cases)
// never take each other's broker files.
std::string test_folder();

// The three users above, for PREFIX `prefix`.
void add_suite_users(MosquittoBroker& broker, const std::string& prefix = kPrefix);

// pelvan-serve's arguments for the broker as the user "service"; TLS through
// the broker's CA when `tls`. HTTP on 127.0.0.1:`http_port` (0: any port, for a test that never asks it).
std::vector<std::string> service_arguments(const MosquittoBroker& broker, bool tls,
                                           const std::string& prefix = kPrefix, int http_port = 0);

// Waits until the service says "online" on PREFIX/status, as a panel does
// before its first request (from then on the broker has its subscriptions);
// fails the test after 15 s.
void wait_online(const MosquittoBroker& broker);

// What curl gets from the service's HTTP side at `path` ("" when it answers nothing).
std::string http_get(int http_port, const std::string& path);

// A client of the broker as `user` (no user: anonymous).
TestClientSettings client_settings(const MosquittoBroker& broker, const std::string& user, bool tls = false);

// Whether a JSON text has "name": VALUE, VALUE as JSON text (true, "0x261").
bool json_has(const std::string& json, const std::string& name, const std::string& value);

// The frames the units received, in order, as hex ("00 55 AA 45 ...").
std::vector<std::string> frames(const HidrawTestbed& testbed);

// The frame of an output request "0x261,a,b,c,0,0" (hex bytes).
std::string output_frame(int a, int b, int c);
// The request that makes it.
std::string output_request(int a, int b, int c);

// A test on a broker of its own with the three users above (not yet started:
// a test may want it unreachable first) and one emulated unit, 0x261.
class OnSuiteBroker : public ::testing::Test {
protected:
    OnSuiteBroker() : broker(test_folder())
    {
        add_suite_users(broker);
        testbed.add_interface(0x10F7, 0x0261);
    }

    MosquittoBroker broker;
    HidrawTestbed testbed;
};
