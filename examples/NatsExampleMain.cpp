// SPDX-License-Identifier: MIT
// ovds-example-nats: a host that links the installed package's component Nats.
//
//   ovds-example-nats URLS   writes a database object under a key through the NATS servers at
//                            URLS, then reads it back with a second object of the same key, as
//                            a process on another machine would
//
// Exits 0 when the object read equals the object written.
#include <vexa/NdbObject.h>
#include <vexa/NdbObjectNatsKeyValue.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ovds-example-nats nats://host:port[,nats://host:port...]\n");
        return 2;
    }
    vexa::NdbObject object;
    object.SetField(L"answer", std::int64_t{42});
    object.SetField(L"city", std::wstring(L"北京"));

    vexa::NdbObjectNatsKeyValue writer(L"example/订单", argv[1]);
    if (!writer.Write(&object)) {
        std::fprintf(stderr, "ovds-example-nats: the write failed (see the warning above)\n");
        return 1;
    }
    vexa::NdbObjectNatsKeyValue reader(L"example/订单", argv[1]);
    const vexa::OwnerPtr<vexa::NdbObject> copy = reader.Read();
    if (!copy || *copy != object) {
        std::fprintf(stderr, "ovds-example-nats: the object read differs from the one written\n");
        return 1;
    }
    std::printf("ovds-example-nats: the object went through the NATS bucket and came back\n");
    return 0;
}
