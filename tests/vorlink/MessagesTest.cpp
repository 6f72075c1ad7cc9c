/*
 * Checks the byte layout of client messages built into a VorlinkMessage, and the length checks of
 * the readers for server info, message headers and float answers. The builders refill one reusable
 * message whose first four bytes are a little-endian message id and a payload byte count, so the
 * tests read fields at fixed offsets. The reader tests pass raw payloads of chosen lengths and
 * check the result and which output fields were written or left alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vorlink/VorlinkMessages.h"

namespace {

// Low byte first: the bytes 0x08, 0x01 give 0x0108, which is 264.
uint16_t U16At(const VorlinkMessage& m, size_t offset) {
    return static_cast<uint16_t>(m.data()[offset] | (m.data()[offset + 1] << 8));
}

TEST(VorlinkMessages, ClientMessagesHaveTheirWireSizes) {
    VorlinkMessage m;
    BuildHello(m);
    // 4 header bytes plus 264 payload bytes: a 256-byte zero-filled name field at offsets 4 to
    // 259, then eight version bytes at 260 to 267.
    ASSERT_EQ(m.size(), 268u);
    EXPECT_EQ(U16At(m, 0), VLK_PING);
    EXPECT_EQ(U16At(m, 2), 264);
    EXPECT_STREQ(reinterpret_cast<const char*>(m.data() + 4), "VorlinkLib");
    for (size_t i = 4 + std::strlen("VorlinkLib"); i < 4 + 256; ++i) {
        ASSERT_EQ(m.data()[i], 0) << "name field not zero-filled at " << i;
    }
    const uint8_t versions[8] = {3, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(m.data() + 260, versions, 8));

    // The same message object is rebuilt, and the keepalive keeps the hello's 268-byte layout.
    BuildKeepalive(m);
    EXPECT_EQ(U16At(m, 0), VLK_KEEPALIVE);
    EXPECT_EQ(m.size(), 268u);

    // "FrameRate" is 9 characters plus a NUL, so 10 payload bytes and 14 in all, with byte 13 as
    // the terminator.
    ASSERT_TRUE(BuildRequest(m, "FrameRate"));
    EXPECT_EQ(U16At(m, 0), VLK_REQUEST);
    EXPECT_EQ(U16At(m, 2), 10);
    EXPECT_EQ(m.size(), 14u);
    EXPECT_EQ(m.data()[13], 0);

    BuildModelDefinitionRequest(m);
    EXPECT_EQ(U16At(m, 0), VLK_REQUEST_MODELDEF);
    EXPECT_EQ(m.size(), 4u);

    BuildEchoRequest(m, 0x0102030405060708ull);
    EXPECT_EQ(m.size(), 12u);
    // The 64-bit value is stored little-endian in bytes 4 to 11, so its lowest byte 0x08 comes
    // first and its highest byte 0x01 comes last.
    EXPECT_EQ(m.data()[4], 0x08);
    EXPECT_EQ(m.data()[11], 0x01);

    // Text plus NUL comes to one byte more than kMaxPayloadBytes, so the builder must refuse it.
    std::vector<char> huge(kMaxPayloadBytes + 1, 'x');
    huge.back() = '\0';
    EXPECT_FALSE(BuildRequest(m, huge.data()));  // text and NUL are 100,001 bytes
}

// A payload length to pass to ReadServerInfo, and whether connection info is expected at that
// length.
struct ServerInfoCase {
    const char* name;
    size_t nDataBytes;
    bool connectionInfo;
};

TEST(VorlinkMessages, ReadsServerInfoWithConnectionInfoOnlyAt279Bytes) {
    SenderInfo server;
    std::strcpy(server.name, "Halcyra");
    const uint8_t version[4] = {2, 1, 0, 7};
    const uint8_t protocol[4] = {3, 1, 0, 0};
    std::memcpy(server.version, version, 4);
    std::memcpy(server.protocolVersion, protocol, 4);
    const uint8_t address[4] = {239, 255, 42, 99};
    VorlinkMessage m;
    BuildServerInfo(m, server, true, 10000000ull, 1511, 1, address);
    ASSERT_EQ(m.nDataBytes(), 279);
    // The built payload is 279 bytes. One extra byte appended to the copy lets the same buffer
    // serve the 264, 279 and 280 cases.
    std::vector<uint8_t> payload(m.data() + 4, m.data() + m.size());
    payload.push_back(0xEE);  // room for the 280-byte case

    const ServerInfoCase cases[] = {{"264", 264, false}, {"279", 279, true}, {"280", 280, false}};
    for (const ServerInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostInfo info;
        // Non-zero starting values show what the reader resets and what it keeps. Without
        // connection info, clockFrequency becomes 0 but connectionPort stays 77.
        info.clockFrequency = 5;
        info.connectionPort = 77;
        ASSERT_TRUE(ReadServerInfo(payload.data(), c.nDataBytes, &info));
        EXPECT_STREQ(info.hostApp, "Halcyra");
        EXPECT_EQ(0, std::memcmp(info.hostVersion, version, 4));
        EXPECT_EQ(0, std::memcmp(info.protocolVersion, protocol, 4));
        EXPECT_EQ(info.connectionInfoValid, c.connectionInfo);
        if (c.connectionInfo) {
            EXPECT_EQ(info.clockFrequency, 10000000ull);
            EXPECT_EQ(info.connectionPort, 1511);
            EXPECT_EQ(info.connectionFlag, 1);
            EXPECT_EQ(0, std::memcmp(info.connectionAddress, address, 4));
        } else {
            EXPECT_EQ(info.clockFrequency, 0u);
            EXPECT_EQ(info.connectionPort, 77);  // kept
        }
        EXPECT_FALSE(info.hostPresent);  // the caller's to set
    }
}

TEST(VorlinkMessages, RefusesShortOrUnterminatedServerInfo) {
    // 263 bytes is one short of the 264 minimum, so the read fails and leaves hostApp empty. At
    // 264 bytes the unterminated name is cut to 255 characters plus a NUL.
    std::vector<uint8_t> payload(300, 'A');  // a name with no NUL in its field
    HostInfo info;
    EXPECT_FALSE(ReadServerInfo(payload.data(), 263, &info));
    EXPECT_EQ(info.hostApp[0], '\0');
    ASSERT_TRUE(ReadServerInfo(payload.data(), 264, &info));
    EXPECT_EQ(std::strlen(info.hostApp), 255u);
}

TEST(VorlinkMessages, HeaderMustFitTheDatagram) {
    // Id bytes {7, 0} read as VLK_FRAMEOFDATA, and {2, 0} announce 2 payload bytes. Three bytes
    // cannot hold the 4-byte header.
    const uint8_t ok[6] = {7, 0, 2, 0, 0xAA, 0xBB};
    uint16_t id = 99;
    uint16_t bytes = 99;
    ASSERT_TRUE(ReadMessageHeader(ok, sizeof ok, &id, &bytes));
    EXPECT_EQ(id, VLK_FRAMEOFDATA);
    EXPECT_EQ(bytes, 2);
    EXPECT_FALSE(ReadMessageHeader(ok, 3, &id, &bytes));
    EXPECT_FALSE(ReadMessageHeader(ok, 5, &id, &bytes));  // announces 2, carries 1
}

TEST(VorlinkMessages, FloatAnswerNeedsFourBytes) {
    const uint8_t answer[4] = {0x00, 0x00, 0xf0, 0x42};  // 120.0
    // A short answer must leave the output untouched, so the -1 sentinel survives the failed read.
    float value = -1.0f;
    EXPECT_FALSE(ReadFloatAnswer(answer, 3, &value));
    EXPECT_EQ(value, -1.0f);
    ASSERT_TRUE(ReadFloatAnswer(answer, 4, &value));
    EXPECT_EQ(value, 120.0f);
}

}  // namespace
