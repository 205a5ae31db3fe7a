#pragma once

#include "store/VTFoodItem.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

class VTDataManager;

// Sends foods the user created or edited to the food sharing server (setting "foodSharingServer"),
// fire and forget, and keeps the number the server files each food under in its masterID.
class FoodSharing {
public:
    static constexpr const char* kBoundary = "----BOUNDARY_IS_I";
    static constexpr const char* kPath = "/foodpost.php";
    static constexpr double kTimeoutSeconds = 60;

    // What the food list does after saving an edited item: send it when it is a food and the user
    // agreed to share ("shareFoods"). True when an upload was started.
    static bool shareEditedFood(const VTFoodItemPtr& item);
    // Starts an upload of the item on a thread of its own and returns at once. Call on the main thread:
    // the item's fields are read here.
    static void sendFood(const VTFoodItemPtr& item);
    struct Outcome {
        bool sent = false;  // the request went out
        int masterID = 0;   // the number answered; 0 for none
        bool saved = false; // the number was stored with the food
        std::string error;  // why nothing (or no number) came back; empty when a number did
    };
    // The upload itself, on the calling thread; the write-back runs through MainThread.
    static Outcome sendFoodThread(const VTFoodItemPtr& item);
    // Blocks until every upload started by sendFood has ended (the command line, tests). Whoever owns
    // a queued main thread must keep draining it instead.
    static void waitUntilIdle();
    static int uploadsRunning();

    static void appendParameterToPost(std::string& body, std::string_view name, std::string_view value);
    static std::string postBody(const VTFoodItem& item);
    static std::string checkValue(std::string_view foodName);
    // Shortest text that reads back as the same double; whole values without point or exponent.
    static std::string numberText(double value);
    // Leading blanks, an optional sign and digits up to the first non-digit; 0 when there are none.
    static int leadingInteger(std::string_view text);

    // The data manager of the file the application has open now (set by the application). A shared
    // number is written back only into that one; without a source, into any data manager still open.
    using OpenDataManagerSource = std::function<std::shared_ptr<VTDataManager>()>;
    static void setOpenDataManagerSource(OpenDataManagerSource source);

private:
    static Outcome upload(const VTFoodItem& snapshot, const VTFoodItemPtr& item);
    static bool writeBack(const VTFoodItemPtr& item, int masterID);
};

} // namespace vantrel
