#pragma once
// Data-object references and storage references: host handles whose blocks tie engine objects to
// the storage they were reached through. Callers hold the library lock.
#include <cstdint>
#include <utility>

#include "ExportFrame.h"
#include "GvStorageBlocks.h"
#include "HostData.h"
#include "QrsEngine.h"

namespace gvstorage
{

inline DataObjBlock& DataBlockOf(HostHandle ref)
{
    return *reinterpret_cast<DataObjBlock*>(*ref);
}

inline StorageBlock& StorageBlockOf(HostHandle ref)
{
    return *reinterpret_cast<StorageBlock*>(*ref);
}

// Handles by their marks.
bool IsDataObjHandle(HostHandle ref);
bool IsStorageRef(HostHandle ref);
bool IsConnected(HostHandle storage);

// A data-object handle whose instance list holds exactly one object.
bool IsValidDataObjRef(HostHandle ref);
// The reference check of the getters: kOk for a valid reference; a reference of a storage without
// an object has no value; anything else is no reference.
int32_t GetterReferenceStatus(HostHandle ref);
// Item 0 of a valid reference's list, with a reference of its own.
zt::qrs::IQrsInstance* ObjectOf(HostHandle ref);
// The storage a data-object reference belongs to, when it is a storage reference; else null.
HostHandle StorageOf(HostHandle ref);

// Engine work on a named property of a data object: the reference is checked first, then the name.
template <class F>
int32_t PropertyWork(HostHandle ref, HostHandle name, CodeTable table, F&& body)
{
    if (!IsValidDataObjRef(ref))
    {
        return kInvalidReference;
    }
    if (!IsValid(name))
    {
        return kInvalidHandle;
    }
    return EngineWork(table, std::forward<F>(body));
}

// Engine work on a connected storage, with a text naming what it is about: the storage is checked
// first, then the text.
template <class F>
int32_t StorageWork(HostHandle storage, HostHandle text, CodeTable table, F&& body)
{
    if (!IsConnected(storage))
    {
        return kInvalidReference;
    }
    if (!IsValid(text))
    {
        return kInvalidHandle;
    }
    return EngineWork(table, std::forward<F>(body));
}

int32_t NewDataObjRef(HostHandle* out);
int32_t NewChildDataObjRef(HostHandle parent, HostHandle* out);
// A reference for the host to close after a failed create: in the storage's list when there is a
// storage (null: none).
int32_t NewEmptyRef(HostHandle storage, HostHandle* out);
int32_t NewRefForObject(zt::qrs::IQrsInstance* object, HostHandle parent, HostHandle* out);
// The same without entering it in the parent's list, for callers that enter many at once.
int32_t NewUnlistedRefForObject(zt::qrs::IQrsInstance* object, HostHandle parent, HostHandle* out);
int32_t AddChild(HostHandle parent, HostHandle child);
// Enters references in a storage's list with one resize; -2500 (list unchanged) when it fails.
int32_t AddChildren(HostHandle parent, const HostHandle* children, size_t count);
int32_t RemoveChild(HostHandle parent, HostHandle child);
int32_t FreeRef(HostHandle* ref);
int32_t FreeRefArray(HostHandle* array);
// Closes every reference of an output array that is being replaced: each is taken out of its
// storage's list, freed and counted down; then the array goes.
void CloseRefArray(HostHandle* array);

// Storage references (StorageExports.cpp).
int32_t NewStorageRef(HostHandle* out);
// Frees a storage reference with its connection, its child list and every child, counting down
// the children that were open.
void FreeStorageRef(HostHandle* storage);

}  // namespace gvstorage
