# pelvan-serve's MQTT client, on libmosquitto (found through pkg-config, so
# that a cross build finds the target architecture's library).
pkg_check_modules(LIBMOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
find_package(Threads REQUIRED)
add_library(pelvan_mqtt OBJECT service/mqtt_options.cpp service/mqtt_client.cpp service/mqtt_backoff.cpp
            service/mqtt_redelivery.cpp service/unit_watch.cpp)
target_include_directories(pelvan_mqtt PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelvan_mqtt PUBLIC PkgConfig::LIBMOSQUITTO Threads::Threads)
