// The MQTT options of pelvan-serve and what follows from them: the broker's
// address, the topics, the client id, the credentials.
//
//   --mqtt URL                 mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)
//   --mqtt-prefix TOPIC        the service's own topics; default pelvan/HOSTNAME
//   --mqtt-group NAME          also take requests from pelvan/group/NAME/request (repeatable)
//   --mqtt-user USER           the user name given to the broker
//   --mqtt-password-file FILE  its password: the file's first line; readable by its owner only
//   --mqtt-ca FILE             the certificate authorities that vouch for an mqtts:// broker
//                              (default: the system's)
//   --mqtt-keepalive SECONDS   how soon a silent broker counts as gone (5-3600; default 30)
#pragma once

#include <string>
#include <vector>

struct MqttOptions {
    bool enabled = false;          // --mqtt was given
    bool tls = false;              // mqtts://
    std::string host;              // a name, an IPv4 literal or an IPv6 literal without brackets
    int port = 0;
    std::string prefix;            // empty until finish_mqtt_options() fills in the default
    std::vector<std::string> groups;
    std::string user;
    std::string password_file;
    std::string password;          // read by finish_mqtt_options()
    std::string ca_file;
    std::string ca_file_for_library;  // ca_file as libmosquitto is given it (narrow_file_name.h), set at start
    int keepalive_seconds = 30;

    // Filled in by finish_mqtt_options().
    std::string client_id;         // fixed, so that the broker keeps the session
    std::string request_topic;     // PREFIX/request
    std::vector<std::string> group_topics;  // pelvan/group/NAME/request
    std::string result_topic, status_topic, units_topic;
};

// Whether `name` ("--mqtt-user") is one of the options above; each takes a value.
bool is_mqtt_option(const char* name);

// Takes one MQTT option and its value. false with one line in `error` when
// the value is unusable.
bool take_mqtt_option(const char* name, const char* value, MqttOptions& options, std::string& error);

// Checks the options as a whole once all are taken, reads the password file
// and forms the client id and the topics. Without --mqtt there is nothing to
// check unless another MQTT option was given. false with one line in `error`.
bool finish_mqtt_options(MqttOptions& options, std::string& error);
