#pragma once
// The VKA-3300 control protocol: frame bytes and the command and reply codes, shared by the
// program's link and the simulated module.
#include <cstdint>

namespace ksw::proto {

constexpr std::uint8_t FRAME_START = 0x02;
constexpr std::uint8_t FRAME_END = 0x03;
constexpr int PACKET_SIZE = 64;

// Commands to the module.
constexpr std::uint8_t CMD_CONNECT = 0x10;
constexpr std::uint8_t CMD_RECORD_START = 0x11;
constexpr std::uint8_t CMD_RECORD_STOP = 0x12;
constexpr std::uint8_t CMD_PHONE_RECORD_START_REPLY = 0x15;
constexpr std::uint8_t CMD_PHONE_RECORD_STOP_REPLY = 0x16;
constexpr std::uint8_t CMD_DEBUG_MODE = 0x50;
constexpr std::uint8_t CMD_CTI_MODE = 0x51;
constexpr std::uint8_t CMD_CTI_PHONE_DATA = 0x52;
constexpr std::uint8_t CMD_RECORD_DIRECTION = 0x54;
constexpr std::uint8_t CMD_TEST_TEL = 0x55;
constexpr std::uint8_t CMD_LOOP_TEST = 0x56;
constexpr std::uint8_t CMD_RX_GAIN = 0x57;
constexpr std::uint8_t CMD_TX_GAIN = 0x58;
constexpr std::uint8_t CMD_BULK_LOOP_TEST = 0x59;
constexpr std::uint8_t CMD_FIRMWARE_VERSION = 0x5A;

// Replies and events from the module.
constexpr std::uint8_t EVT_CONNECT_REPLY = 0x30;
constexpr std::uint8_t EVT_RECORD_START_REPLY = 0x31;
constexpr std::uint8_t EVT_RECORD_STOP_REPLY = 0x32;
constexpr std::uint8_t EVT_PHONE_RECORD_START = 0x35;
constexpr std::uint8_t EVT_PHONE_RECORD_STOP = 0x36;
constexpr std::uint8_t EVT_CALLER_NUMBER = 0x41;
constexpr std::uint8_t EVT_DEBUG_MODE_REPLY = 0x60;
constexpr std::uint8_t EVT_CTI_MODE_REPLY = 0x61;
constexpr std::uint8_t EVT_CTI_PHONE_DATA_REPLY = 0x62;
constexpr std::uint8_t EVT_RECORD_DIRECTION_REPLY = 0x64;
constexpr std::uint8_t EVT_WAVE_LOSS = 0x65;
constexpr std::uint8_t EVT_LOOP_TEST_ECHO = 0x66;
constexpr std::uint8_t EVT_RX_GAIN_REPLY = 0x67;
constexpr std::uint8_t EVT_TX_GAIN_REPLY = 0x68;
constexpr std::uint8_t EVT_BULK_LOOP_TEST_REPLY = 0x69;
constexpr std::uint8_t EVT_FIRMWARE_VERSION = 0x6A;

// Record direction parameter of CMD_RECORD_DIRECTION.
constexpr std::uint8_t DIRECTION_BOTH = 0x00;
constexpr std::uint8_t DIRECTION_TX = 0x01;
constexpr std::uint8_t DIRECTION_RX = 0x02;

// A module reply carries its command's code plus this offset.
constexpr std::uint8_t ReplyCode(std::uint8_t command) {
    return command <= CMD_RECORD_STOP ? command + 0x20 : command + 0x10;
}

} // namespace ksw::proto
