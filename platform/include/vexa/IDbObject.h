// SPDX-License-Identifier: MIT
// IDbObject: the view of a database object that the archive services stream.
//
// Every database type derives from it; IDbObjectArchiveUtils turns an IDbObject into bytes and
// back, and a run-time type test (dynamic_cast, or DynamicCastOwnerPtr) reaches the concrete type.
// Objects are deleted through the virtual destructor. The interface holds no state and is safe
// to use from any thread; derived types say what they guarantee.
#pragma once

#include "VexaDatabaseExport.h"

namespace vexa {

class VEXADATABASE_EXPORT IDbObject {
public:
    virtual ~IDbObject();

    // The class-type name of this interface, "IDbObject"; an interface query with this name
    // answers the object's IDbObject view.
    static const char* ClassType();

protected:
    IDbObject() = default;
    IDbObject(const IDbObject&) = default;
    IDbObject(IDbObject&&) = default;
    IDbObject& operator=(const IDbObject&) = default;
    IDbObject& operator=(IDbObject&&) = default;
};

}  // namespace vexa
