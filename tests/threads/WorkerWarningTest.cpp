// SPDX-License-Identifier: MIT
// The warnings of producers and consumers without a depository.
#include "Consumer.h"
#include "Producer.h"
#include "TarnInPlaceEditConsumer.h"
#include "WideText.h"
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>

namespace vexa::test {
namespace {

const std::wstring kMessage = L"pDepository为空!";
const std::string kProducerFile = "Components/OvDataSynchronization/Producer.cpp";
const std::string kConsumerFile = "Components/OvDataSynchronization/Consumer.cpp";
const std::string kInPlaceEditFile = "Components/OvDataSynchronization/TarnInPlaceEditConsumer.cpp";

struct ExpectedWarning {
    std::string file;
    std::string function;
};

// Makes an object without a depository, then runs it twice; every function handed to Run counts
// its calls in `calls`.
struct NullDepositoryCase {
    const char* name;
    std::function<void(int& calls)> makeAndRunTwice;
    std::vector<ExpectedWarning> expected;
};

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether `date` has the form YYYY-MM-DD.
bool IsIsoDate(const std::wstring& date) {
    if (date.size() != 10) {
        return false;
    }
    for (std::size_t i = 0; i < date.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? date[i] != L'-' : !std::iswdigit(date[i])) {
            return false;
        }
    }
    return true;
}

// Makes a Worker without a depository and runs it twice with functions that count their calls.
template <class Worker>
void MakeAndRunTwice(int& calls) {
    const RunFunctions counting{[&calls] {
                                    ++calls;
                                    return OwnerPtr<ConsumptionData>();
                                },
                                [&calls](OwnerPtr<ConsumptionData>) { ++calls; }};
    Worker worker(nullptr);
    RunWith(worker, counting);
    RunWith(worker, counting);
}

std::vector<NullDepositoryCase> NullDepositoryCases() {
    return {
        {"Producer",
         MakeAndRunTwice<Producer>,
         {{kProducerFile, "vexa::Producer::Producer"},
          {kProducerFile, "vexa::Producer::Run"},
          {kProducerFile, "vexa::Producer::Run"}}},
        {"Consumer",
         MakeAndRunTwice<Consumer>,
         {{kConsumerFile, "vexa::Consumer::Consumer"},
          {kConsumerFile, "vexa::Consumer::Run"},
          {kConsumerFile, "vexa::Consumer::Run"}}},
        {"TarnInPlaceEditConsumer",
         MakeAndRunTwice<TarnInPlaceEditConsumer>,
         {{kConsumerFile, "vexa::Consumer::Consumer"},
          {kInPlaceEditFile, "vexa::TarnInPlaceEditConsumer::Run"},
          {kInPlaceEditFile, "vexa::TarnInPlaceEditConsumer::Run"}}},
    };
}

// Each class warns once when made and once per Run, from the line of each check, and its Run
// calls neither the function nor PostMessages. All warnings share one author tag and one date.
TEST(WorkerWarnings, NullDepositoryWarnsWhenMadeAndOnEveryRun) {
    std::set<std::wstring> authors;
    std::set<std::wstring> dates;
    std::map<std::string, std::set<int>> linesByFile;
    for (const auto& testCase : NullDepositoryCases()) {
        SCOPED_TRACE(testCase.name);
        DiagnosticsCapture capture;
        int calls = 0;
        testCase.makeAndRunTwice(calls);

        EXPECT_EQ(calls, 0);
        EXPECT_EQ(capture.LogLines(), 0);
        const auto warnings = capture.Warnings();
        ASSERT_EQ(warnings.size(), testCase.expected.size());
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_TRUE(EndsWith(warnings[i].file, testCase.expected[i].file)) << warnings[i].file;
            EXPECT_EQ(warnings[i].function, testCase.expected[i].function);
            EXPECT_EQ(warnings[i].message, kMessage);
            EXPECT_GT(warnings[i].line, 0);
            authors.insert(warnings[i].author);
            dates.insert(warnings[i].date);
            linesByFile[warnings[i].file].insert(warnings[i].line);
        }
        // Both Runs report from the one check of Run, which is not the constructor's.
        EXPECT_EQ(warnings[1].line, warnings[2].line);
        EXPECT_NE(warnings[0].line, warnings[1].line);
    }
    // Producer.cpp and Consumer.cpp each hold two checks; TarnInPlaceEditConsumer.cpp one.
    EXPECT_EQ(linesByFile.size(), 3u);
    for (const auto& [file, lines] : linesByFile) {
        EXPECT_EQ(lines.size(), EndsWith(file, kInPlaceEditFile) ? 1u : 2u) << file;
    }
    ASSERT_EQ(authors.size(), 1u);
    EXPECT_FALSE(authors.begin()->empty());
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_TRUE(IsIsoDate(*dates.begin())) << WideToUtf8(*dates.begin());
}

// Copying never warns, also without a depository; the copy's own Run does.
TEST(WorkerWarnings, CopiesWarnOnlyWhenRun) {
    DiagnosticsCapture capture;
    Producer producer(nullptr);
    Consumer consumer(nullptr);
    TarnInPlaceEditConsumer inPlaceEdit(nullptr);
    Depository depository;
    const std::size_t warningsWhenMade = capture.Warnings().size();
    ASSERT_EQ(warningsWhenMade, 3u);

    Producer producerCopy(producer);
    Consumer consumerCopy(consumer);
    TarnInPlaceEditConsumer inPlaceEditCopy(inPlaceEdit);
    Producer producerAssigned(&depository);
    Consumer consumerAssigned(&depository);
    TarnInPlaceEditConsumer inPlaceEditAssigned(&depository);
    producerAssigned = producer;
    consumerAssigned = consumer;
    inPlaceEditAssigned = inPlaceEdit;
    EXPECT_EQ(capture.Warnings().size(), warningsWhenMade);

    const auto noItem = [] { return OwnerPtr<ConsumptionData>(); };
    const auto ignore = [](OwnerPtr<ConsumptionData>) {};
    producerCopy.Run(noItem);
    producerAssigned.Run(noItem);
    consumerCopy.Run(ignore);
    consumerAssigned.Run(ignore);
    inPlaceEditCopy.Run(ignore);
    inPlaceEditAssigned.Run(ignore);

    std::vector<std::string> functions;
    const auto warnings = capture.Warnings();
    for (std::size_t i = warningsWhenMade; i < warnings.size(); ++i) {
        functions.push_back(warnings[i].function);
    }
    EXPECT_EQ(functions, (std::vector<std::string>{"vexa::Producer::Run", "vexa::Producer::Run",
                                                   "vexa::Consumer::Run", "vexa::Consumer::Run",
                                                   "vexa::TarnInPlaceEditConsumer::Run",
                                                   "vexa::TarnInPlaceEditConsumer::Run"}));
    EXPECT_TRUE(depository.Empty());
}

}  // namespace
}  // namespace vexa::test
