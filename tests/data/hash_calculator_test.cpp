// HashCalculator: the standards' test vectors, texts as GBK bytes, and the output forms.
#include "client/data/hash_calculator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using data::AsBytes;
using data::Bytes;
using data::HashCalculator;

enum class Algo { Md5, Sha1, Sha256 };

std::string DigestHex(Algo algo, const std::string& message) {
    const HashCalculator hash;
    switch (algo) {
        case Algo::Md5:
            return hash.Md5Hex(AsBytes(message));
        case Algo::Sha1:
            return hash.Sha1Hex(AsBytes(message));
        case Algo::Sha256:
            return hash.Sha256Hex(AsBytes(message));
    }
    return {};
}

std::string HmacHex(Algo algo, const std::string& key, const std::string& data) {
    const HashCalculator hash;
    switch (algo) {
        case Algo::Md5:
            return hash.HmacMd5Hex(AsBytes(key), AsBytes(data));
        case Algo::Sha1:
            return hash.HmacSha1Hex(AsBytes(key), AsBytes(data));
        case Algo::Sha256:
            return hash.HmacSha256Hex(AsBytes(key), AsBytes(data));
    }
    return {};
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::string Counting(size_t n) {
    std::string key;
    for (size_t i = 1; i <= n; ++i) key.push_back(static_cast<char>(i));
    return key;
}

TEST(HashCalculatorTest, DigestsMatchTheStandards) {
    struct Case {
        Algo algo;
        std::string message;
        const char* hex;
    };
    const std::string abc56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::vector<Case> cases = {
        // RFC 1321
        {Algo::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Algo::Md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {Algo::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Algo::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {Algo::Md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {Algo::Md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // FIPS 180-4 examples
        {Algo::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {Algo::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Algo::Sha1, abc56, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {Algo::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Algo::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Algo::Sha256, abc56, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Lengths around the block end: 55 still fits the length field, 56 and up do not.
        {Algo::Md5, Repeat('a', 55), "ef1772b6dff9a122358552954ad0df65"},
        {Algo::Md5, Repeat('a', 56), "3b0c8ac703f828b04c6c197006d17218"},
        {Algo::Md5, Repeat('a', 63), "b06521f39153d618550606be297466d5"},
        {Algo::Md5, Repeat('a', 64), "014842d480b571495a4a0363793f7367"},
        {Algo::Md5, Repeat('a', 65), "c743a45e0d2e6a95cb859adae0248435"},
        {Algo::Sha1, Repeat('a', 55), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {Algo::Sha1, Repeat('a', 56), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {Algo::Sha1, Repeat('a', 63), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {Algo::Sha1, Repeat('a', 64), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {Algo::Sha1, Repeat('a', 65), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {Algo::Sha256, Repeat('a', 55), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {Algo::Sha256, Repeat('a', 56), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {Algo::Sha256, Repeat('a', 63), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {Algo::Sha256, Repeat('a', 64), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {Algo::Sha256, Repeat('a', 65), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DigestHex(c.algo, c.message), c.hex)
            << static_cast<int>(c.algo) << " of " << c.message.size();
    }
}

TEST(HashCalculatorTest, HmacsMatchTheStandards) {
    struct Case {
        Algo algo;
        std::string key;
        std::string data;
        const char* hex;
    };
    const std::string bigKeyText = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string jefe = "what do ya want for nothing?";
    const std::vector<Case> cases = {
        // RFC 2202
        {Algo::Md5, Repeat('\x0b', 16), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {Algo::Md5, "Jefe", jefe, "750c783e6ab0b503eaa86e310a5db738"},
        {Algo::Md5, Repeat('\xaa', 16), Repeat('\xdd', 50), "56be34521d144c88dbb8c733f0e8b3f6"},
        {Algo::Md5, Repeat('\xaa', 80), bigKeyText, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {Algo::Sha1, Repeat('\x0b', 20), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Algo::Sha1, "Jefe", jefe, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Algo::Sha1, Repeat('\xaa', 80), bigKeyText, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        // RFC 4231
        {Algo::Sha256, Repeat('\x0b', 20), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Algo::Sha256, "Jefe", jefe, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Algo::Sha256, Repeat('\xaa', 131), bigKeyText,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        // Keys of 63 and 64 bytes are used as they are (zero-filled to the block), 65 bytes are
        // first digested.
        {Algo::Md5, Counting(63), jefe, "d46148c2f2dc42afe4df06a88cbe7c86"},
        {Algo::Md5, Counting(64), jefe, "ad275fa4e209f795ccafc7acb0912cb3"},
        {Algo::Md5, Counting(65), jefe, "2876a08eed1027207f457b94e3eef89f"},
        {Algo::Sha1, Counting(63), jefe, "49c788c8094de432f6e8143b46a5574f0f70aa08"},
        {Algo::Sha1, Counting(64), jefe, "10a025074e4c060289d4b97e8b19173c69f259dc"},
        {Algo::Sha1, Counting(65), jefe, "7eac3bca70df390efd298d1b90f9df0591029e5c"},
        {Algo::Sha256, Counting(63), jefe,
         "7349b51c4d72f90e7747ea9f748ad34b8c68a378b860bb1be0714e99f52af36c"},
        {Algo::Sha256, Counting(64), jefe,
         "92b2e4167c6e7e95288a255c9fd44870fdb069d7792d5f77482ff04243494a70"},
        {Algo::Sha256, Counting(65), jefe,
         "37b4d11a06a42a2b32d47dc82975bf9ebd53969df65b811e240a9bce4b85257a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HmacHex(c.algo, c.key, c.data), c.hex)
            << static_cast<int>(c.algo) << " key " << c.key.size() << " data " << c.data.size();
    }
    // The text entry points give the same for ASCII texts; an empty key is a zero key block.
    const HashCalculator hash;
    EXPECT_EQ(hash.HmacSha256Hex("Jefe", jefe),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hash.HmacSha256Hex("", ""), hash.HmacSha256Hex(Bytes(64, 0), Bytes{}));
    // An empty key right after another is empty, not the one before.
    EXPECT_EQ(hash.HmacSha256Hex("Jefe", jefe),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hash.HmacSha256Hex("", ""), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(HashCalculatorTest, OutputForms) {
    const HashCalculator hash;
    EXPECT_EQ(HashCalculator::BytesToBase64(Bytes{}), "");
    EXPECT_EQ(HashCalculator::BytesToBase64(AsBytes("M")), "TQ==");
    EXPECT_EQ(HashCalculator::BytesToBase64(AsBytes("Ma")), "TWE=");
    EXPECT_EQ(HashCalculator::BytesToBase64(AsBytes("Man")), "TWFu");
    EXPECT_EQ(HashCalculator::BytesToBase64(Bytes{0xfb, 0xff}), "+/8=");
    EXPECT_EQ(HashCalculator::BytesToHex(Bytes{0x00, 0x0a, 0xff}), "000aff");

    // Digest lengths and pad endings: MD5 base64 ends "==", SHA-1 and SHA-256 end "=".
    EXPECT_EQ(hash.Md5Base64("abc"), "kAFQmDzST7DWlj99KOF/cg==");
    EXPECT_EQ(hash.Sha1Base64("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    EXPECT_EQ(hash.Sha256Base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(hash.HmacMd5Base64("Jefe", "what do ya want for nothing?").size(), 24u);
    EXPECT_EQ(hash.HmacSha1Base64("Jefe", "what do ya want for nothing?").size(), 28u);
    const std::string huobi = hash.HmacSha256Base64("Jefe", "what do ya want for nothing?");
    EXPECT_EQ(huobi, "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
    EXPECT_EQ(hash.Md5OfBytes(Bytes{}).size(), 16u);
    EXPECT_EQ(hash.Sha1OfBytes(Bytes{}).size(), 20u);
    EXPECT_EQ(hash.Sha256OfBytes(Bytes{}).size(), 32u);
    EXPECT_EQ(
        HashCalculator::BytesToHex(hash.HmacSha1(AsBytes("Jefe"), AsBytes("what do ya want for nothing?"))),
        "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(HashCalculatorTest, TextsAreDigestedAsGbkBytesUpToTheFirstZero) {
    const HashCalculator hash;
    // "中文" is D6 D0 CE C4 in GBK.
    EXPECT_EQ(HashCalculator::TextBytes("中文"), (Bytes{0xD6, 0xD0, 0xCE, 0xC4}));
    EXPECT_EQ(hash.Md5Hex("中文"), "bcce109775e8e1972e9f5fcda3e12895");
    EXPECT_EQ(hash.Md5Hex(AsBytes("中文")), "a7bac2239fcdcb3a067903d8077c4a07");  // its UTF-8 bytes
    EXPECT_NE(hash.HmacSha256Base64("密钥", "中文"), hash.HmacSha256Base64(AsBytes("密钥"), AsBytes("中文")));

    const std::string withZero("ab\0cd", 5);
    EXPECT_EQ(hash.Md5Hex(std::string_view(withZero)), hash.Md5Hex("ab"));
    EXPECT_NE(hash.Md5Hex(AsBytes(withZero)), hash.Md5Hex("ab"));
    EXPECT_EQ(hash.HmacSha1Hex(std::string_view(withZero), "x"), hash.HmacSha1Hex("ab", "x"));
}

}  // namespace
