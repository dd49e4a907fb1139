#pragma once

// Whether completion notifications can be shown: granted wherever a notification server answers.
enum class NotificationAuthorizationStatus { denied, authorized };
