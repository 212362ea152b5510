/*
 * Checks the smart pointers by holding real records and asking the installer layer whether the
 * record's handle is still open. The reference count shows how many holders there are, and the
 * closed handle shows that the last one destroyed the object.
 */
#include "msi/MsiObject.h"

#include <thread>
#include <vector>

#include "msi/MsiRecord.h"
#include "msi/WrapperTestSupport.h"

#include <msiquery.h>

namespace
{

// A record handle that the layer no longer knows answers -1 for its field count.
bool IsClosed(MSIHANDLE handle)
{
    return MsiRecordGetFieldCount(handle) == static_cast<UINT>(-1);
}

TEST(MsiAccessSmartPtr, CountsHoldersAndClosesWithTheLast)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(2);
    const MSIHANDLE handle = record->GetHandle();
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(record->GetRefCount(), 1);
    {
        SmartPtr<MsiRecord> plain = record;
        MsiSmartPtr<MsiRecord> again(plain);
        EXPECT_EQ(plain.get(), record.get());
        // Three holders: record, plain and again.
        EXPECT_EQ(record->GetRefCount(), 3);
    }
    EXPECT_EQ(record->GetRefCount(), 1);

    SmartPtr<MsiRecord> survivor = record;
    // Only this holder lets go; survivor keeps the count at 1, so the handle must stay open until
    // it is cleared too.
    record = MsiSmartPtr<MsiRecord>();
    EXPECT_FALSE(IsClosed(handle));
    survivor = nullptr;
    EXPECT_TRUE(IsClosed(handle));
}

TEST(MsiAccessSmartPtr, SelfAssignmentKeepsTheObject)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    const MSIHANDLE handle = record->GetHandle();
    MsiSmartPtr<MsiRecord>& alias = record;
    record = alias;
    EXPECT_EQ(record->GetRefCount(), 1);
    SmartPtr<MsiRecord> plain = record;
    // Assigning the raw pointer already held takes the count from 2 to 3 and back to 2.
    plain = record.get();
    EXPECT_EQ(record->GetRefCount(), 2);
    EXPECT_FALSE(IsClosed(handle));
    EXPECT_FALSE(MsiSmartPtr<MsiRecord>());
}

TEST(MsiAccessSmartPtr, CountsStayExactAcrossThreads)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&record]
            {
                // 80,000 copies in all; a single lost update would leave the final count different
                // from 1.
                for (int i = 0; i < 20000; ++i)
                {
                    SmartPtr<MsiRecord> copy = record;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(record->GetRefCount(), 1);
}

}  // namespace
