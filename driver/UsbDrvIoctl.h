#pragma once
// The device interface of the recorder driver: what programs open and the two control codes.
#include "platform/devif.h"

// {7D756CCC-2144-47C4-8462-4ADB28D4ECD5}
inline constexpr GUID USBDRV_INTERFACE_GUID = {
    0x7D756CCC, 0x2144, 0x47C4, {0x84, 0x62, 0x4A, 0xDB, 0x28, 0xD4, 0xEC, 0xD5}};

constexpr DWORD USBDRV_IOCTL_READ_COMMAND =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr DWORD USBDRV_IOCTL_WRITE_COMMAND =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_WRITE_ACCESS);
static_assert(USBDRV_IOCTL_READ_COMMAND == 0x00226000);
static_assert(USBDRV_IOCTL_WRITE_COMMAND == 0x0022A004);
