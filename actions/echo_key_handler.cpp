#include "actions/echo_key_handler.h"

// Until the delete and edit actions land, every key goes back unchanged.
void EchoKeyHandler(std::uint8_t& key, int row) {
  (void)key;
  (void)row;
}
