# The helpers that run in the guest, built for its architecture: the uhid
# units, the gadget side's recorder.
add_executable(uhid_units ${CMAKE_CURRENT_LIST_DIR}/uhid_units.cpp)
add_executable(hidg_recorder ${CMAKE_CURRENT_LIST_DIR}/hidg_recorder.cpp)
