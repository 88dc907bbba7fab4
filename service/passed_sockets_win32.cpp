// Windows has no socket activation: no socket is ever passed.
#include "passed_sockets.h"

bool take_passed_sockets(int& count, std::string&)
{
    count = 0;
    return true;
}

bool is_listening_stream_socket(int)
{
    return false;
}

void adopt_passed_socket(int) {}
